// Wine registry files are outside input: any bytes must parse or be refused without a crash, and
// what parses must answer lookups.
#include <cstddef>
#include <cstdint>
#include <string_view>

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
    return 0;
}
