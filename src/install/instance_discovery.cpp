#include "install/instance_discovery.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <system_error>

#include "foundation/install_directory_lock.h"
#include "foundation/package_names.h"
#include "foundation/sha256.h"
#include "foundation/transaction_directory.h"
#include "install/package_contract.h"
#include "install/protected_directory_check.h"
#include "platform/registry.h"
#include "platform/unicode_text.h"
#include "preflight/install_location_rules.h"

namespace installer {

namespace {

constexpr std::size_t kDigestPrefixLength = 24;
// The product registers one uninstall entry per directory it was installed to, so a machine has
// a handful. Each entry examined costs file-system checks and a digest; a registry holding
// thousands of entries named like the product's is not the product's doing, and only the first
// ones (in the registry's order) are examined, so start-up stays short whatever it holds.
constexpr std::size_t kMostEntriesExamined = 64;
// The longest string value the registry read accepts, terminator included.
constexpr std::size_t kValueUnits = 32768;

std::wstring wideOfAscii(std::string_view text) {
    return std::wstring(text.begin(), text.end());
}

std::size_t utf16Units(std::wstring_view text) {
    std::size_t units = 0;
    for (wchar_t c : text) {
        // Where wide text is UTF-16 already, no unit lies above the basic plane.
        units += (static_cast<std::uint32_t>(c) >> 16) != 0 ? 2 : 1;
    }
    return units;
}

// The C run-time's case-insensitive comparison in its default locale folds only A-Z.
bool equalIgnoringAsciiCase(std::wstring_view a, std::wstring_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](wchar_t x, wchar_t y) {
        const auto fold = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; };
        return fold(x) == fold(y);
    });
}

std::optional<std::wstring> plainString(const platform::RegistryKey& key, std::wstring_view name) {
    auto value = key.readString(name);
    if (!value || value->expandable || utf16Units(value->text) + 1 > kValueUnits) {
        return std::nullopt;
    }
    return std::move(value->text);
}

bool isRegularFile(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error && error != std::errc::no_such_file_or_directory &&
        error != std::errc::not_a_directory) {
        throw std::filesystem::filesystem_error("status", path, error);
    }
    return status.type() == std::filesystem::file_type::regular;
}

// Whether the location is an installation of the product the key was registered for. Raises
// for a location that fails a rule; the caller skips it.
bool isInstance(const std::wstring& keyName, const std::wstring& prefix,
                const std::wstring& location, std::string_view productId) {
    const CheckedInstallLocation checked = checkInstallLocation(location, "windows");
    const std::filesystem::path directory = installLocationPath(checked.text());
    checkInstallMember(directory, false);
    // An entry naming a place another user can change is theirs to fill: never offered.
    requireSecureInstallLocation(directory);
    const std::string digest = sha256Hex(directoryIdentity(directory));
    if (keyName != prefix + wideOfAscii(digest.substr(0, kDigestPrefixLength))) {
        return false;  // an entry copied from another directory
    }
    const auto transaction = transactionDirectory(directory, productId);
    std::error_code error;
    if (std::filesystem::exists(transaction, error)) {
        checkProtectedDirectory(transaction);
        return true;  // an interrupted installation the next run can finish
    }
    return isRegularFile(directory / std::string(kMaintenanceProgramName)) &&
           isRegularFile(directory / std::string(kInstallRecordFileName));
}

}  // namespace

std::vector<std::wstring> discoverInstances(std::string_view productId) {
    std::vector<std::wstring> found;
    const auto uninstall =
        platform::RegistryKey::open(platform::RegistryRoot::LocalMachine,
                                    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                                    platform::RegistryView::Registry64);
    if (!uninstall) {
        return found;
    }
    const std::wstring prefix = wideOfAscii(productId) + L"-";
    std::size_t examined = 0;
    for (const auto& name : uninstall->subkeyNames()) {
        if (name.size() != prefix.size() + kDigestPrefixLength || !name.starts_with(prefix)) {
            continue;
        }
        if (++examined > kMostEntriesExamined) {
            break;
        }
        const auto entry = uninstall->openSubkey(name);
        const auto location = entry ? plainString(*entry, L"InstallLocation") : std::nullopt;
        if (!location) {
            continue;
        }
        try {
            if (isInstance(name, prefix, *location, productId)) {
                found.push_back(*location);
            }
        } catch (const std::exception&) {
            // A bad entry is skipped; the others still count.
        }
    }

    const auto settings =
        platform::RegistryKey::open(platform::RegistryRoot::CurrentUser,
                                    L"Software\\" + wideOfAscii(productId) + L"\\Installer");
    const auto preferred = settings ? plainString(*settings, L"UpdateLocation") : std::nullopt;
    if (preferred) {
        const auto match = std::find_if(found.begin(), found.end(), [&](const std::wstring& each) {
            return equalIgnoringAsciiCase(each, *preferred);
        });
        if (match != found.end()) {
            std::rotate(found.begin(), match, match + 1);
        }
    }
    return found;
}

}  // namespace installer
