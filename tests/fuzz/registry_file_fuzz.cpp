// Wine registry files are outside input: any bytes must parse or be refused without a crash, and
// what parses must answer lookups.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/registry_file.h"

namespace {

void visit(const installer::platform::linux_host::RegistryFileKey& key, int depth) {
    if (depth > 64) {
        return;
    }
    for (const auto& [folded, value] : key.values) {
        (void)key.findValue(value.name);
    }
    for (const auto& [folded, subkey] : key.subkeys) {
        (void)key.findSubkey(subkey->name);
        visit(*subkey, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto file = installer::platform::linux_host::RegistryFile::parse(text);
    if (file) {
        visit(file->root(), 0);
        (void)file->findKey(L"Software\\Microsoft\\Windows NT\\CurrentVersion");
    }
    // The parse that keeps only some keys (as start-up reads the registry) takes the same input
    // and never keeps a key the full parse lacks.
    const auto kept = installer::platform::linux_host::RegistryFile::parse(
        text, [](const std::vector<std::wstring>& folded) {
            return folded.size() <= 2 || folded[1] != L"CLASSES";
        });
    if (kept.has_value() != file.has_value()) {
        __builtin_trap();
    }
    if (kept) {
        visit(kept->root(), 0);
        for (const auto& [folded, subkey] : kept->root().subkeys) {
            if (file->root().findSubkey(subkey->name) == nullptr) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
