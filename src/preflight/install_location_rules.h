#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "foundation/checked_install_location.h"
#include "foundation/link_checks.h"
#include "foundation/path_forms.h"

// Rules for the install location the user types or picks: the syntax of the typed text, the
// link and reparse-point tests, the nearest existing ancestor, the writability probe and the two
// normal forms in which paths are compared. All failures are PreflightError; the "path-" codes
// are location failures. Any thread; the disk probes block only for a few system calls.
namespace installer {

// The install location as the user gave it (typed, pasted or picked), cleaned the way the rules
// below expect it: white space around it, then one pair of double quotes around it, then white
// space inside those quotes removed. Windows' "copy as path" puts the path in quotes, and a
// pasted path often carries a space or line break. White space is Unicode's (the ideographic
// space included). Quotes or spaces inside the path stay for the rules to judge. Pure.
std::wstring installLocationFromInput(std::wstring_view input);

// The install location as the program carries it from here on: the text the user gave
// (installLocationFromInput), once checked against the rules of checkInstallPath for the host
// system `os`. Raises what checkInstallPath raises, and "path-invalid" "请输入有效的绝对安装目录。"
// for text that is no Unicode (an unpaired surrogate). The one maker of CheckedInstallLocation.
CheckedInstallLocation checkInstallLocation(std::wstring_view text, std::string_view os);

// The rules checkInstallLocation applies: the syntax of an install location (UTF-8) for the host
// system `os` ("windows" or "macos"). Reads nothing from disk. Raises:
//   "path-invalid" "请输入有效的绝对安装目录。" (empty, NUL, CR, LF or TAB);
//   "platform-unsupported" "不支持的系统平台。";
//   Windows: "path-invalid" with "请选择本地磁盘上的绝对目录，不能使用盘符根目录、UNC 或设备路径。"
//     (not "<letter>:\..." or too short), "安装目录含 Windows 不允许的字符。",
//     "不能安装到盘符根目录。" and the messages of checkPathSegment;
//   macOS: "path-invalid" with "请选择绝对目录，不能安装到文件系统根目录。" or
//     "安装目录不能包含 . 或 .. 路径段。".
void checkInstallPath(std::string_view text, std::string_view os);

// One segment of a Windows path. Empty is accepted (doubled or trailing separators). Raises
// "path-invalid" "安装目录含无效或保留名称。" for ".", "..", a trailing dot or space, or a
// reserved device name.
void checkPathSegment(std::string_view segment);

// The path itself when it is an existing directory, else the nearest existing ancestor
// (links followed). Raises "path-invalid" "路径中的已有组件不是目录。" when the existing part
// is not a directory, "path-invalid" "找不到目标卷。" when not even the root exists (or the
// path is empty), and std::filesystem::filesystem_error (operation "exists") when a status
// cannot be read for a reason other than "not found".
std::filesystem::path nearestExistingDirectory(const std::filesystem::path& path);

// The current user may add files and subdirectories to the existing directory. Creates nothing.
bool canCreateEntries(const std::filesystem::path& directory);

// The install location (native path; the same for a program in it) against the secure-path
// rule (secure_path.h): raises "path-link" "安装目录不能经过其他用户可更改的目录：<directory>。"
// (not retryable; <directory> as Windows text where a drive reaches it) when another user owns or
// may write it or an existing directory above it, or when one of them cannot be examined.
void requireSecureInstallLocation(const std::filesystem::path& path);

// The install location's text (Windows text such as "C:\Apps\Vantrell", as a
// CheckedInstallLocation holds it) as the native path the program opens, in lexical normal form.
// A text that begins with "/" is a native absolute path and is only normalized. Raises
// "path-invalid" "找不到目标卷。" when the machine has no such drive, and "path-invalid"
// "请输入有效的绝对安装目录。" when the text is no Unicode or not an absolute path.
std::filesystem::path installLocationPath(std::wstring_view locationText);

}  // namespace installer
