#pragma once

#include <filesystem>

#include "platform/support/wine_host.h"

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

}  // namespace installer::test_support
