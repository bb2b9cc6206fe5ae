#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace installer::test_support {

// A throwaway Wine prefix for tests of code that reads "the Windows machine" on Linux.
//
// Construction creates a fresh directory under the system temporary directory with
//   drive_c/                     (empty)
//   dosdevices/c: -> ../drive_c
//   dosdevices/z: -> /
// and points WINEPREFIX at it. Destruction restores WINEPREFIX to what it was (or unsets it) and
// deletes the directory (links are removed, never followed). No registry file exists until one of
// the write functions is called, so a fresh fixture is "a prefix without Windows version".
//
//   WinePrefixFixture prefix;
//   prefix.writeSystemRegistry(WinePrefixFixture::kWindows10);      // probe sees 10.0.18362
//   prefix.addDrive('d', someTemporaryDirectory);                   // D:\ -> that directory
//   auto native = platform::nativePathFromWindows(L"C:\\Apps");     // prefix.driveC() / "Apps"
//
// Not thread-safe (it changes the process environment); one fixture at a time.
class WinePrefixFixture {
  public:
    WinePrefixFixture();
    ~WinePrefixFixture();
    WinePrefixFixture(const WinePrefixFixture&) = delete;
    WinePrefixFixture& operator=(const WinePrefixFixture&) = delete;

    // The prefix directory (absolute, links resolved) and its C: drive directory.
    const std::filesystem::path& prefix() const { return prefix_; }
    std::filesystem::path driveC() const { return prefix_ / "drive_c"; }

    // Adds or replaces the link dosdevices/<letter>: -> target (target need not exist; a dangling
    // link is a drive the host does not have).
    void addDrive(char letter, const std::filesystem::path& target);
    void removeDrive(char letter);

    // Writes system.reg (HKEY_LOCAL_MACHINE) or user.reg (HKEY_CURRENT_USER). Text that does not
    // start with "WINE REGISTRY" gets the header of a 64-bit prefix first:
    //   WINE REGISTRY Version 2 / ;; All keys relative to <root> / blank / #arch=win64 / blank
    // so a test writes only its sections, in the file's own syntax:
    //   [Software\\Vendor\\Key] 1700000000
    //   "Name"="text"
    // Text that does start with it is written unchanged (for header and #arch tests).
    void writeSystemRegistry(std::string_view text);
    void writeUserRegistry(std::string_view text);

    // Sections of a Windows 10 1903 machine as Wine's "winecfg -v win10" leaves them (version
    // 10.0.18362, program files and program data folders on C:).
    static constexpr std::string_view kWindows10 =
        "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion] 1797258075\n"
        "#time=1dd8bd6610b5eee\n"
        "\"CSDVersion\"=\"\"\n"
        "\"CurrentBuild\"=\"18362\"\n"
        "\"CurrentBuildNumber\"=\"18362\"\n"
        "\"CurrentMajorVersionNumber\"=dword:0000000a\n"
        "\"CurrentMinorVersionNumber\"=dword:00000000\n"
        "\"CurrentVersion\"=\"10.0\"\n"
        "\"ProductName\"=\"Microsoft Windows 10\"\n"
        "\n"
        "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\ProfileList] 1797257991\n"
        "#time=1dd8bd62ee892ce\n"
        "\"ProfilesDirectory\"=str(2):\"C:\\\\users\"\n"
        "\"ProgramData\"=str(2):\"C:\\\\ProgramData\"\n"
        "\"Public\"=str(2):\"C:\\\\users\\\\Public\"\n"
        "\n"
        "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion] 1797257991\n"
        "#time=1dd8bd62ee9dda0\n"
        "\"CommonFilesDir\"=\"C:\\\\Program Files\\\\Common Files\"\n"
        "\"ProgramFilesDir\"=\"C:\\\\Program Files\"\n"
        "\"ProgramFilesDir (x86)\"=\"C:\\\\Program Files (x86)\"\n"
        "\"ProgramFilesPath\"=str(2):\"%ProgramFiles%\"\n";

  private:
    void writeRegistryFile(const char* name, std::string_view rootComment,
                           std::string_view text) const;

    std::filesystem::path prefix_;
    std::optional<std::string> savedWinePrefix_;
};

}  // namespace installer::test_support
