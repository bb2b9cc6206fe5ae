#include <wx/string.h>

#include "install/contract_failures.h"
#include "install/package_contract.h"
#include "install/package_names.h"
#include "preflight/install_location_rules.h"

namespace installer {

namespace {

// Code units the text takes in UTF-16, whatever the width of wchar_t: a code point above U+FFFF
// is a surrogate pair there.
std::size_t utf16Length(const std::wstring& text) {
    std::size_t units = 0;
    for (const wchar_t unit : text) {
        units += static_cast<std::uint32_t>(unit) > 0xFFFF ? 2 : 1;
    }
    return units;
}

}  // namespace

std::string buildNsisArguments(std::string_view installDirectoryUtf8) {
    checkInstallPath(installDirectoryUtf8, "windows");
    const wxString wide =
        wxString::FromUTF8(installDirectoryUtf8.data(), installDirectoryUtf8.size());
    // An accepted location is never empty, so an empty conversion means the bytes are not UTF-8.
    if (wide.empty()) {
        throw contract_failures::installDirectoryNotText();
    }
    if (utf16Length(wide.ToStdWstring()) > kMaxNsisDirectoryUnits) {
        throw contract_failures::argumentsTooLong();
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
        throw contract_failures::productOrContractInvalid();
    }
    const std::filesystem::path isolation(kTestIsolationDirectoryName);
    for (const std::filesystem::path& component : installDirectory) {
        if (component == isolation) {
            return;
        }
    }
    throw contract_failures::testNotIsolated();
}

}  // namespace installer
