/*
 * Builds a small Wine prefix in a temporary directory and points WINEPREFIX at it while the object
 * lives. Drives are symbolic links under dosdevices and registry hives are text files at the top.
 * The variable belongs to the whole process, so fixtures that overlap must be destroyed in reverse
 * order.
 */
#include "support/wine_prefix_fixture.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace installer::test_support {

namespace {

std::filesystem::path makeTemporaryDirectory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vantrell-wine-prefix-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    // Resolves links in the temporary path itself, so the prefix compares equal to other resolved
    // paths.
    return std::filesystem::canonical(pattern);
}

std::filesystem::path driveLink(const std::filesystem::path& prefix, char letter) {
    // The braces build a two-character string, 'c' giving "c:"; the letter's case is kept.
    return prefix / "dosdevices" / std::string{letter, ':'};
}

}  // namespace

WinePrefixFixture::WinePrefixFixture() : prefix_(makeTemporaryDirectory()) {
    // Copied at once, because the setenv below may invalidate the pointer.
    if (const char* saved = std::getenv("WINEPREFIX")) {
        savedWinePrefix_ = saved;
    }
    std::filesystem::create_directory(prefix_ / "drive_c");
    std::filesystem::create_directory(prefix_ / "dosdevices");
    // A relative link target is resolved from the link's own directory, so this leads to the
    // prefix's drive_c.
    std::filesystem::create_directory_symlink("../drive_c", driveLink(prefix_, 'c'));
    std::filesystem::create_directory_symlink("/", driveLink(prefix_, 'z'));
    setenv("WINEPREFIX", prefix_.c_str(), 1);
}

WinePrefixFixture::~WinePrefixFixture() {
    if (savedWinePrefix_) {
        setenv("WINEPREFIX", savedWinePrefix_->c_str(), 1);
    } else {
        unsetenv("WINEPREFIX");
    }
    std::error_code ignored;
    // remove_all deletes symbolic links without following them, so the z: link to "/" goes and its
    // target stays.
    std::filesystem::remove_all(prefix_, ignored);
}

void WinePrefixFixture::addDrive(char letter, const std::filesystem::path& target) {
    // Creating a link fails if the name exists, so an old one goes first; removing a missing one
    // is no error.
    removeDrive(letter);
    std::filesystem::create_directory_symlink(target, driveLink(prefix_, letter));
}

void WinePrefixFixture::removeDrive(char letter) {
    std::filesystem::remove(driveLink(prefix_, letter));
}

void WinePrefixFixture::writeSystemRegistry(std::string_view text) {
    writeRegistryFile("system.reg", ";; All keys relative to REGISTRY\\\\Machine", text);
}

void WinePrefixFixture::writeUserRegistry(std::string_view text) {
    writeRegistryFile("user.reg", ";; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000",
                      text);
}

void WinePrefixFixture::writeRegistryFile(const char* name, std::string_view rootComment,
                                          std::string_view text) const {
    std::ofstream file(prefix_ / name, std::ios::binary | std::ios::trunc);
    // Text with its own header is written as it stands; other text gets one. Each call replaces
    // the whole file.
    if (!text.starts_with("WINE REGISTRY")) {
        file << "WINE REGISTRY Version 2\n" << rootComment << "\n\n#arch=win64\n\n";
    }
    file << text;
    // Flushing here makes a failed write show up now instead of being lost when the stream closes.
    if (!file.flush()) {
        throw std::runtime_error(std::string("cannot write ") + (prefix_ / name).string());
    }
}

}  // namespace installer::test_support
