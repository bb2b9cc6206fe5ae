#include <optional>
#include <string>

#include "foundation/package_names.h"
#include "install/install_failures.h"
#include "install/package_contract.h"
#include "platform/unicode_text.h"
#include "preflight/install_location_rules.h"

namespace installer {

std::string buildNsisArguments(std::string_view installDirectoryUtf8) {
    checkInstallPath(installDirectoryUtf8, "windows");
    const std::optional<std::u32string> codePoints = platform::decodeUtf8(installDirectoryUtf8);
    if (!codePoints) {
        throw preflight_failures::invalidLocation();
    }
    // The budget is what the package installer's command-line buffer holds, in UTF-16 units.
    if (platform::utf16Length(*codePoints) > kMaxNsisDirectoryUnits) {
        throw install_failures::argumentsTooLong();
    }
    // The package installer takes everything after "/D=" as the directory, so it stays last and
    // unquoted.
    return "/S /D=" + std::string(installDirectoryUtf8);
}

void checkTestIsolation(std::string_view productId, const std::filesystem::path& installDirectory) {
    if (productId == kProductId) {
        return;
    }
    if (productId != kTestProductId) {
        throw install_failures::productOrContractInvalid();
    }
    const std::filesystem::path isolation(kTestIsolationDirectoryName);
    for (const std::filesystem::path& component : installDirectory) {
        if (component == isolation) {
            return;
        }
    }
    throw install_failures::testNotIsolated();
}

}  // namespace installer
