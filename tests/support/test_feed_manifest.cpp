/*
 * Joins raw JSON pieces with the fields of the shape; the platform alone decides artifact name,
 * format, role and minimum system version, so these always agree.
 */
#include "support/test_feed_manifest.h"

namespace installer::test_support {

std::string feedManifestBody(const TestHttpServer& server, const FeedManifestShape& shape) {
    // Any text other than exactly "macos" gets the Windows values.
    const bool mac = shape.platform == "macos";
    const std::string artifact = mac ? "Vantrell.dmg" : "VantrellSetup.exe";
    // Fields go in unescaped, so they must not hold quotes or backslashes.
    return R"({"schema_version":1,"product":"kestrin-vantrell","version":")" + shape.version +
           R"(","minimum_installer_version":"0.4.0","packages":[{"platform":")" + shape.platform +
           R"(","arch":")" + shape.arch + R"(","minimum_os_version":")" +
           (mac ? "13.3" : "10.0.17763") + R"(","format":")" + (mac ? "dmg" : "nsis") +
           R"(","installed_bytes":)" + shape.installedBytes +
           R"(,"staging_bytes":2000,"files":[{"name":")" + artifact + R"(","role":")" +
           (mac ? "image" : "installer") + R"(","url":")" +
           server.url("/releases/" + shape.version + "/" + artifact) +
           R"(","bytes":100,"sha256":")" + std::string(64, 'a') + R"("}]}]})";
}

}  // namespace installer::test_support
