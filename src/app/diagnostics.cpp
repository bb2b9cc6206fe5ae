/*
 * Joins the facts about a failure into one text, converting the UTF-8 fields to wide characters on
 * the way. Each optional line brings its own leading break, so leaving one out makes no blank
 * line.
 */
#include "app/diagnostics.h"

#include "foundation/package_names.h"
#include "platform/unicode_text.h"

namespace installer {

std::wstring diagnosticsText(const StatusSnapshot& snapshot, const std::wstring& fontNotice,
                             const HostPlatform& platform) {
    std::wstring text = L"小安装器 " + platform::wideFromUtf8Replacing(kInstallerVersion) +
                        L"  ·  错误 " + platform::wideFromUtf8Replacing(snapshot.code);
    text += L'\n';
    text += snapshot.message;
    if (snapshot.preflightResult) {
        text += L"\n完整包 " + platform::wideFromUtf8Replacing(snapshot.preflightResult->version);
    }
    if (!fontNotice.empty()) {
        text += L'\n';
        text += fontNotice;
    }
    text += L'\n';
    // Joined before the conversion: "linux", "x86_64" and "6.1" become the single line "linux
    // x86_64 6.1".
    text += platform::wideFromUtf8Replacing(platform.os + " " + platform.arch + " " +
                                            platform.os_version);
    return text;
}

}  // namespace installer
