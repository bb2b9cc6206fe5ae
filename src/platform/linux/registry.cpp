/*
 * Answers registry reads from the registry files of the Wine prefix. RegistryKey::open chooses the
 * file for the root, obtains it through sharedRegistryFile, adjusts the path to the requested view
 * and looks the key up. The resulting key holds the file together with a pointer to its entry, and
 * openSubkey and the value readers work from these without going back to the prefix.
 * keepOnlyRegistryKeys replaces a process-wide list that later calls of open turn into a filter;
 * keys already open keep the file they have.
 */
#include "platform/registry.h"
#include "platform/registry_key_paths.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "platform/linux/registry_file.h"
#include "platform/linux/wine_prefix.h"

namespace installer::platform {

// The raw key pointer is usable only while its file lives, so both are kept together and every
// subkey's state shares ownership of the file.
struct RegistryKey::State {
    std::shared_ptr<const linux_host::RegistryFile> file;
    const linux_host::RegistryFileKey* key = nullptr;
    RegistryView view = RegistryView::Registry64;
};

namespace {

using linux_host::RegistryFile;

// HKLM\Software\X seen by a 32-bit program on 64-bit Windows is HKLM\Software\Wow6432Node\X.
// A file without an "#arch=" line is a 64-bit prefix to a 64-bit Wine, and so it is here.
std::wstring pathInView(RegistryRoot root, std::wstring_view path, RegistryView view,
                        RegistryFile::Architecture architecture) {
    std::wstring mapped(path);
    // Only the 32-bit view of the local machine root is redirected, and not in a file marked as
    // 32-bit, which has no separate view.
    if (view != RegistryView::Registry32 || root != RegistryRoot::LocalMachine ||
        architecture == RegistryFile::Architecture::Win32) {
        return mapped;
    }
    std::size_t start = mapped.find_first_not_of(L'\\');
    if (start == std::wstring::npos) {
        return mapped;
    }
    std::size_t end = mapped.find(L'\\', start);
    if (end == std::wstring::npos) {
        end = mapped.size();
    }
    // Compared in folded form, so the caller's letter case does not matter. Paths outside this
    // first component, such as System\X, stay as they are.
    if (linux_host::foldRegistryName(mapped.substr(start, end - start)) != L"SOFTWARE") {
        return mapped;
    }
    // A path that already names the 32-bit branch must not get it twice.
    const std::size_t next = mapped.find_first_not_of(L'\\', end);
    if (next != std::wstring::npos) {
        std::size_t nextEnd = mapped.find(L'\\', next);
        if (nextEnd == std::wstring::npos) {
            nextEnd = mapped.size();
        }
        if (linux_host::foldRegistryName(mapped.substr(next, nextEnd - next)) == L"WOW6432NODE") {
            return mapped;
        }
    }
    // Inserted right after the first component: in Software\X end is 8, which gives
    // Software\Wow6432Node\X. Plain Software becomes Software\Wow6432Node.
    mapped.insert(end, L"\\Wow6432Node");
    return mapped;
}

std::wstring textOfStringData(const std::vector<std::uint8_t>& data) {
    std::u16string units;
    // Pairs of bytes, low byte first, up to the first zero unit: 41 00 42 00 00 00 gives "AB". An
    // odd last byte is ignored, and data without a terminator is taken to its end.
    for (std::size_t index = 0; index + 1 < data.size(); index += 2) {
        const auto unit = static_cast<char16_t>(data[index] | (data[index + 1] << 8));
        if (unit == 0) {
            break;
        }
        units.push_back(unit);
    }
    return linux_host::wideFromUtf16(units);
}

// The keys registry files are read for, with their paths folded; none kept means every key.
struct KeptKeys {
    // Guards keys and generation together, so a reader never pairs one list with another list's
    // number.
    std::mutex mutex;
    std::vector<KeptRegistryKey> keys;
    std::uint64_t generation = 0;
};
KeptKeys& keptKeys() {
    static KeptKeys kept;
    return kept;
}

}  // namespace

void keepOnlyRegistryKeys(std::vector<RegistryKeyOfInterest> keys) {
    // The paths are folded before the lock is taken, which keeps the locked part to a move and an
    // increment.
    std::vector<KeptRegistryKey> kept = keptRegistryKeys(keys, linux_host::foldRegistryName);
    KeptKeys& state = keptKeys();
    std::lock_guard lock(state.mutex);
    state.keys = std::move(kept);
    ++state.generation;
}

std::optional<RegistryKey> RegistryKey::open(RegistryRoot root, std::wstring_view path,
                                             RegistryView view) {
    const auto prefix = linux_host::winePrefixDirectory();
    if (!prefix) {
        return std::nullopt;
    }
    // Copied under the lock and used after it, so a slow file read does not block
    // keepOnlyRegistryKeys.
    std::vector<KeptRegistryKey> kept;
    std::uint64_t generation = 0;
    {
        KeptKeys& state = keptKeys();
        std::lock_guard lock(state.mutex);
        kept = state.keys;
        generation = state.generation;
    }
    linux_host::RegistryKeyFilter filter;
    if (!kept.empty()) {
        // The filter refers to the local copy, so it must not be called once open has returned.
        filter = [&kept, root](const std::vector<std::wstring>& folded) {
            return keepsRegistryKey(kept, root, folded);
        };
    }
    auto shared = linux_host::sharedRegistryFile(
        *prefix / (root == RegistryRoot::LocalMachine ? "system.reg" : "user.reg"), filter,
        generation);
    if (!shared) {
        return std::nullopt;
    }
    // The path can be mapped only now, because the architecture comes from the file itself.
    const auto* key = shared->findKey(pathInView(root, path, view, shared->architecture()));
    if (key == nullptr) {
        return std::nullopt;
    }
    // Moving the shared pointer leaves the file object where it is, so key stays valid.
    return RegistryKey(std::make_shared<const State>(State{std::move(shared), key, view}));
}

std::optional<RegistryKey> RegistryKey::openSubkey(std::wstring_view relativePath) const {
    const auto* key = state_->file->findKeyBelow(*state_->key, relativePath);
    if (key == nullptr) {
        return std::nullopt;
    }
    // The same file is passed on, so a subkey and its parent read from the same contents.
    return RegistryKey(std::make_shared<const State>(State{state_->file, key, state_->view}));
}

std::optional<RegistryString> RegistryKey::readString(std::wstring_view valueName) const {
    const auto* value = state_->key->findValue(valueName);
    if (value == nullptr ||
        (value->type != linux_host::kRegSz && value->type != linux_host::kRegExpandSz)) {
        return std::nullopt;
    }
    // The text is returned unexpanded; the flag tells the caller that it is of the expandable
    // type.
    return RegistryString{textOfStringData(value->data), value->type == linux_host::kRegExpandSz};
}

std::optional<std::uint32_t> RegistryKey::readDword(std::wstring_view valueName) const {
    const auto* value = state_->key->findValue(valueName);
    // The length test also keeps the four indexed reads below in range. Bytes 01 01 00 00 give
    // 257.
    if (value == nullptr || value->type != linux_host::kRegDword || value->data.size() != 4) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value->data[0]) |
           (static_cast<std::uint32_t>(value->data[1]) << 8) |
           (static_cast<std::uint32_t>(value->data[2]) << 16) |
           (static_cast<std::uint32_t>(value->data[3]) << 24);
}

std::vector<std::wstring> RegistryKey::subkeyNames() const {
    std::vector<std::wstring> names;
    names.reserve(state_->key->subkeys.size());
    for (const auto& [folded, subkey] : state_->key->subkeys) {
        // The map is keyed by folded names, so the name stored in the subkey is returned instead.
        // Only direct children are listed.
        names.push_back(subkey->name);
    }
    return names;
}

}  // namespace installer::platform
