#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "release_package.h"

namespace installer::test_support {

// A release package written to a fresh temporary directory for a ReleaseServer
// (tools/release-server), removed with the object:
//
//   ReleaseFiles files({{"Setup.exe", TestHttpServer::bytesOfSize(5000)}}, "1.4.0");
//   release_server::ReleaseServer server(files.package());
//
// Names ending in ".exe" are installers, the others data files.
class ReleaseFiles {
  public:
    explicit ReleaseFiles(std::vector<std::pair<std::string, std::string>> contents,
                          std::string version = "1.4.0");
    ~ReleaseFiles();
    ReleaseFiles(const ReleaseFiles&) = delete;
    ReleaseFiles& operator=(const ReleaseFiles&) = delete;

    const std::filesystem::path& directory() const { return directory_; }
    const release_server::ReleasePackage& package() const { return package_; }

  private:
    std::filesystem::path directory_;
    release_server::ReleasePackage package_;
};

}  // namespace installer::test_support
