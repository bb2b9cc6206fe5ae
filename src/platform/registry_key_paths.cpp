/*
 * Splits registry key paths into names, folds them, and decides whether a key is among those
 * declared for keeping. keptRegistryKeys turns the declarations into folded name lists, and
 * keepsRegistryKey compares a path with those lists name by name. That comparison is exact, so its
 * path must have been folded by the same function as the list.
 */
#include "platform/registry_key_paths.h"

#include <algorithm>
#include <utility>

namespace installer::platform {

std::vector<std::wstring> splitRegistryKeyPath(std::wstring_view path) {
    std::vector<std::wstring> components;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(L'\\', start);
        if (end == std::wstring_view::npos) {
            end = path.size();
        }
        if (end > start) {
            components.emplace_back(path.substr(start, end - start));
        }
        // For the last name end equals path.size(), so start moves one past it and the loop stops.
        start = end + 1;
    }
    return components;
}

std::vector<std::wstring> foldedRegistryKeyPath(std::wstring_view path, RegistryNameFold fold) {
    std::vector<std::wstring> folded;
    for (const std::wstring& component : splitRegistryKeyPath(path)) {
        folded.push_back(fold(component));
    }
    return folded;
}

std::vector<KeptRegistryKey> keptRegistryKeys(const std::vector<RegistryKeyOfInterest>& keys,
                                              RegistryNameFold fold) {
    const std::wstring software = fold(L"Software");
    const std::wstring redirection = fold(L"Wow6432Node");
    std::vector<KeptRegistryKey> kept;
    for (const RegistryKeyOfInterest& key : keys) {
        std::vector<std::wstring> folded = foldedRegistryKeyPath(key.path, fold);
        // Software\X is kept as Software\Wow6432Node\X too, while a path already naming the
        // redirected branch gets no second one. The size test lets plain Software through without
        // reading a missing second name.
        if (key.root == RegistryRoot::LocalMachine && !folded.empty() &&
            folded.front() == software && (folded.size() < 2 || folded[1] != redirection)) {
            std::vector<std::wstring> redirected = folded;
            redirected.insert(redirected.begin() + 1, redirection);
            kept.push_back({key.root, std::move(redirected), key.levelsBelow});
        }
        kept.push_back({key.root, std::move(folded), key.levelsBelow});
    }
    return kept;
}

bool keepsRegistryKey(const std::vector<KeptRegistryKey>& kept, RegistryRoot root,
                      const std::vector<std::wstring>& folded) {
    for (const KeptRegistryKey& key : kept) {
        if (key.root != root) {
            continue;
        }
        // Comparing only the shared leading names covers keys above and below in one pass. With
        // A\B declared and levelsBelow 1, A and A\B\C are kept, but A\B\C\D is two levels down and
        // is not.
        const std::size_t common = std::min(folded.size(), key.folded.size());
        if (!std::equal(folded.begin(), folded.begin() + static_cast<std::ptrdiff_t>(common),
                        key.folded.begin())) {
            continue;
        }
        // The first test also keeps the unsigned subtraction from wrapping for a shorter path.
        if (folded.size() <= key.folded.size() ||
            folded.size() - key.folded.size() <= key.levelsBelow) {
            return true;
        }
    }
    return false;
}

}  // namespace installer::platform
