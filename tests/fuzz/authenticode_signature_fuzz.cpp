// Feeds arbitrary bytes to the Authenticode signature reader as a PE certificate table: the
// WIN_CERTIFICATE header, the PKCS#7 SignedData and the SpcIndirectDataContent inside it. A
// signature that parses is also verified (against the system roots only), so the OpenSSL
// verification path sees the parsed structures too. The first input byte chooses whether the rest
// is a certificate table or a bare SpcIndirectDataContent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/linux/authenticode_signature.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace installer::platform;
    if (size == 0) {
        return 0;
    }
    if ((data[0] & 1) != 0) {
        const auto indirect = parseIndirectData(data + 1, size - 1);
        if (indirect && indirect->digest.empty()) {
            std::abort();
        }
        return 0;
    }
    const auto* first = reinterpret_cast<const std::byte*>(data + 1);
    const std::vector<std::byte> table(first, first + (size - 1));
    const auto signature = readEmbeddedSignature(table);
    if (!signature) {
        return 0;
    }
    std::vector<std::byte> signer;
    if (verifyEmbeddedSignature(*signature, {}, signer) && signer.empty()) {
        std::abort();
    }
    return 0;
}
