#pragma once

#include <filesystem>

// A fresh, empty directory for one test, under the system's temporary directory (Linux: /tmp or
// TMPDIR; Windows: %TEMP%), removed with everything in it when the object goes.
namespace installer::test_support {

class ScratchDirectory {
  public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// True when the program runs under Wine (ntdll exports wine_get_version), where a case that
// needs what Wine does not implement or check is skipped with the reason.
bool runsOnWine();

}  // namespace installer::test_support
