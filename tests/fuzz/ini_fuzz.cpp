// A package installer's log is outside input: any bytes must be read without a crash, and a value
// found must fit the buffer it is read into.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/linux/ini_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const std::size_t units : {std::size_t{1}, std::size_t{8}, std::size_t{2048}}) {
        for (const wchar_t* key : {L"Code", L"Target", L"Message"}) {
            const std::wstring value = installer::platform::linux_host::profileStringFromBytes(
                bytes, L"Error", key, units);
            if (value.size() >= units) {
                std::abort();
            }
        }
    }
    return 0;
}
