/*
 * Finds the Program Files and ProgramData folders from the registry's machine-wide values. folder
 * opens the root of HKEY_LOCAL_MACHINE and hands it to a SystemVariables, whose read fetches a
 * value and passes expandable text to expand. expand calls variable for each reference, and
 * variable calls read again, so the three recurse until no reference is left or the depth limit is
 * reached. The finished text is returned only if it starts with a drive root.
 */
#include "platform/known_folders.h"

#include <string_view>

#include "platform/linux/registry_file.h"
#include "platform/registry.h"
#include "platform/windows_path_text.h"

namespace installer::platform {

namespace {

constexpr std::wstring_view kCurrentVersionKey = L"Software\\Microsoft\\Windows\\CurrentVersion";
constexpr std::wstring_view kNtCurrentVersionKey =
    L"Software\\Microsoft\\Windows NT\\CurrentVersion";
constexpr std::wstring_view kProfileListKey =
    L"Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
constexpr std::wstring_view kEnvironmentKey =
    L"System\\CurrentControlSet\\Control\\Session Manager\\Environment";
// Deep enough for every chain Windows itself sets up; past it a reference stays unexpanded, so a
// value that refers to itself ends instead of looping.
constexpr int kDeepestExpansion = 8;

// Expands %NAME% references the way the system environment of a Windows machine defines them,
// reading the values from the one loaded copy of HKEY_LOCAL_MACHINE.
class SystemVariables {
  public:
    explicit SystemVariables(RegistryKey machine) : machine_(std::move(machine)) {}

    std::optional<std::wstring> read(std::wstring_view keyPath, std::wstring_view valueName,
                                     int depth) const {
        if (depth > kDeepestExpansion) {
            return std::nullopt;
        }
        const auto key = machine_.openSubkey(keyPath);
        const auto value = key ? key->readString(valueName) : std::nullopt;
        if (!value) {
            return std::nullopt;
        }
        // Only a value marked expandable has its references replaced; in other values a percent
        // sign is ordinary text.
        return value->expandable ? expand(value->text, depth + 1) : value->text;
    }

  private:
    std::optional<std::wstring> variable(std::wstring_view name, int depth) const {
        // Names are folded first, so %SystemRoot% and %SYSTEMROOT% reach the same branch.
        const std::wstring folded = linux_host::foldRegistryName(name);
        if (folded == L"SYSTEMROOT" || folded == L"WINDIR") {
            return read(kNtCurrentVersionKey, L"SystemRoot", depth);
        }
        if (folded == L"SYSTEMDRIVE") {
            // The drive is cut from the system root: "C:\windows" gives "C:". A root without a
            // colon in second place yields no value, and the reference then stays as written.
            const auto root = read(kNtCurrentVersionKey, L"SystemRoot", depth);
            if (!root || root->size() < 2 || (*root)[1] != L':') {
                return std::nullopt;
            }
            return root->substr(0, 2);
        }
        if (folded == L"PROGRAMFILES") {
            return read(kCurrentVersionKey, L"ProgramFilesDir", depth);
        }
        if (folded == L"PROGRAMDATA" || folded == L"ALLUSERSPROFILE") {
            return read(kProfileListKey, L"ProgramData", depth);
        }
        // Any other name is looked up among the machine's stored environment values, not in the
        // environment of this process.
        return read(kEnvironmentKey, name, depth);
    }

    // Each nested value adds one to the depth. Past the limit the result is empty, so the caller
    // one level up keeps its reference as text and the outer levels still complete.
    std::optional<std::wstring> expand(std::wstring_view text, int depth) const {
        if (depth > kDeepestExpansion) {
            return std::nullopt;
        }
        std::wstring expanded;
        std::size_t position = 0;
        while (position < text.size()) {
            const std::size_t open = text.find(L'%', position);
            const std::size_t close =
                open == std::wstring_view::npos ? open : text.find(L'%', open + 1);
            // Without a closing percent sign the rest is copied as it stands, so "50% off" is
            // unchanged.
            if (close == std::wstring_view::npos) {
                expanded += text.substr(position);
                break;
            }
            expanded += text.substr(position, open - position);
            const std::wstring_view name = text.substr(open + 1, close - open - 1);
            // An empty name, as in "%%", has no value, so both percent signs are kept.
            const auto value = name.empty() ? std::nullopt : variable(name, depth);
            if (value) {
                expanded += *value;
            } else {
                expanded += text.substr(open, close - open + 1);
            }
            // Scanning resumes after the closing percent sign in the source text, so an inserted
            // value is not scanned again here; read has already expanded it if needed. With a
            // system root of "C:\windows", "%SystemDrive%\ProgramData" becomes "C:\ProgramData".
            position = close + 1;
        }
        return expanded;
    }

    RegistryKey machine_;
};

std::optional<std::wstring> folder(std::wstring_view keyPath, std::wstring_view valueName) {
    auto machine = RegistryKey::open(RegistryRoot::LocalMachine, L"");
    if (!machine) {
        return std::nullopt;
    }
    auto text = SystemVariables(std::move(*machine)).read(keyPath, valueName, 0);
    // References that could not be resolved are still in the text at this point, so the result is
    // checked before it is used as a folder.
    if (!text || !startsWithDriveRoot(*text)) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

std::optional<std::wstring> programFilesFolder() {
    return folder(kCurrentVersionKey, L"ProgramFilesDir");
}

std::optional<std::wstring> programDataFolder() {
    return folder(kProfileListKey, L"ProgramData");
}

}  // namespace installer::platform
