// The registry through the system: one open key handle per key, shared by copies; the views are
// the WOW64 access flags.
#include "platform/registry.h"
#include "platform/registry_key_paths.h"

#include <windows.h>

#include <algorithm>
#include <mutex>

#include "platform/case_mapping.h"

namespace installer::platform {

namespace {

// Key names compare without regard to case; an unmappable name folds to itself, so it still
// matches only itself.
std::wstring foldedName(std::wstring_view name) {
    auto lowered = toLowerInvariant(name);
    return lowered ? std::move(*lowered) : std::wstring(name);
}

// The keys declared by keepOnlyRegistryKeys, their paths folded; none means every key.
struct KeptKeys {
    std::mutex mutex;
    std::vector<KeptRegistryKey> keys;
};

KeptKeys& keptKeys() {
    static KeptKeys kept;
    return kept;
}

// Whether the key at `path` may open: every key when none are declared, else a declared key, a
// key above one, or a key below one within its levels.
bool isKept(RegistryRoot root, std::wstring_view path) {
    std::vector<KeptRegistryKey> kept;
    {
        KeptKeys& state = keptKeys();
        std::lock_guard lock(state.mutex);
        if (state.keys.empty()) {
            return true;
        }
        kept = state.keys;
    }
    return keepsRegistryKey(kept, root, foldedRegistryKeyPath(path, foldedName));
}

HKEY rootKey(RegistryRoot root) {
    return root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

REGSAM viewAccess(RegistryView view) {
    return view == RegistryView::Registry32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
}

std::wstring joined(std::wstring_view parent, std::wstring_view child) {
    std::wstring path(parent);
    if (!path.empty() && !child.empty()) {
        path.push_back(L'\\');
    }
    path.append(child);
    return path;
}

}  // namespace

struct RegistryKey::State {
    HKEY key = nullptr;
    RegistryRoot root = RegistryRoot::LocalMachine;
    RegistryView view = RegistryView::Registry64;
    std::wstring path;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        if (key != nullptr) {
            RegCloseKey(key);
        }
    }

    // The raw value: its type and bytes; empty optional when it is missing or unreadable.
    std::optional<std::pair<DWORD, std::vector<BYTE>>> value(std::wstring_view name) const {
        const std::wstring terminatedName(name);
        std::vector<BYTE> data(256);
        for (;;) {
            DWORD type = REG_NONE;
            DWORD size = static_cast<DWORD>(data.size());
            const LSTATUS status =
                RegQueryValueExW(key, terminatedName.c_str(), nullptr, &type, data.data(), &size);
            if (status == ERROR_MORE_DATA) {
                data.resize(size);  // the value may grow again between calls: ask once more
                continue;
            }
            if (status != ERROR_SUCCESS) {
                return std::nullopt;
            }
            data.resize(size);
            return std::pair{type, std::move(data)};
        }
    }
};

void keepOnlyRegistryKeys(std::vector<RegistryKeyOfInterest> keys) {
    std::vector<KeptRegistryKey> kept = keptRegistryKeys(keys, foldedName);
    KeptKeys& state = keptKeys();
    std::lock_guard lock(state.mutex);
    state.keys = std::move(kept);
}

std::optional<RegistryKey> RegistryKey::open(RegistryRoot root, std::wstring_view path,
                                             RegistryView view) {
    // The system refuses a path that starts with a separator; the key meant is the same.
    while (path.starts_with(L'\\')) {
        path.remove_prefix(1);
    }
    if (!isKept(root, path)) {
        return std::nullopt;
    }
    auto state = std::make_shared<State>();
    state->root = root;
    state->view = view;
    state->path = std::wstring(path);
    if (RegOpenKeyExW(rootKey(root), state->path.c_str(), 0, KEY_READ | viewAccess(view),
                      &state->key) != ERROR_SUCCESS) {
        state->key = nullptr;
        return std::nullopt;
    }
    return RegistryKey(std::move(state));
}

std::optional<RegistryKey> RegistryKey::openSubkey(std::wstring_view relativePath) const {
    const std::wstring path = joined(state_->path, relativePath);
    if (!isKept(state_->root, path)) {
        return std::nullopt;
    }
    auto state = std::make_shared<State>();
    state->root = state_->root;
    state->view = state_->view;
    state->path = path;
    const std::wstring relative(relativePath);
    if (RegOpenKeyExW(state_->key, relative.c_str(), 0, KEY_READ | viewAccess(state_->view),
                      &state->key) != ERROR_SUCCESS) {
        state->key = nullptr;
        return std::nullopt;
    }
    return RegistryKey(std::move(state));
}

std::optional<RegistryString> RegistryKey::readString(std::wstring_view valueName) const {
    const auto value = state_->value(valueName);
    if (!value || (value->first != REG_SZ && value->first != REG_EXPAND_SZ)) {
        return std::nullopt;
    }
    const std::vector<BYTE>& data = value->second;
    std::wstring text;
    for (std::size_t index = 0; index + 1 < data.size(); index += 2) {
        const auto unit = static_cast<wchar_t>(data[index] | (data[index + 1] << 8));
        if (unit == L'\0') {
            break;
        }
        text.push_back(unit);
    }
    return RegistryString{std::move(text), value->first == REG_EXPAND_SZ};
}

std::optional<std::uint32_t> RegistryKey::readDword(std::wstring_view valueName) const {
    const auto value = state_->value(valueName);
    if (!value || value->first != REG_DWORD || value->second.size() != 4) {
        return std::nullopt;
    }
    const std::vector<BYTE>& data = value->second;
    return static_cast<std::uint32_t>(data[0]) | (static_cast<std::uint32_t>(data[1]) << 8) |
           (static_cast<std::uint32_t>(data[2]) << 16) |
           (static_cast<std::uint32_t>(data[3]) << 24);
}

std::vector<std::wstring> RegistryKey::subkeyNames() const {
    std::vector<std::wstring> names;
    DWORD longestName = 0;
    if (RegQueryInfoKeyW(state_->key, nullptr, nullptr, nullptr, nullptr, &longestName, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
        return names;
    }
    // Key names are at most 255 characters; a subkey added meanwhile may be longer than the
    // longest one counted, so the buffer is never smaller than that.
    std::vector<wchar_t> name(std::max<DWORD>(longestName, 255) + 1);
    for (DWORD index = 0;; ++index) {
        DWORD length = static_cast<DWORD>(name.size());
        const LSTATUS status = RegEnumKeyExW(state_->key, index, name.data(), &length, nullptr,
                                             nullptr, nullptr, nullptr);
        if (status != ERROR_SUCCESS) {
            break;
        }
        std::wstring subkey(name.data(), length);
        if (isKept(state_->root, joined(state_->path, subkey))) {
            names.push_back(std::move(subkey));
        }
    }
    return names;
}

}  // namespace installer::platform
