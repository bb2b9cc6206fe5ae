/*
 * Issues and checks expiring URL signatures without storing any: the expiry travels in the
 * signature text, and verification signs the path again and compares. Both directions therefore
 * depend on the same secret and the exact same path bytes. The caller passes in the time, so
 * expiry can be checked against any clock value.
 */
#include "url_signature.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <charconv>
#include <chrono>
#include <stdexcept>

namespace installer::release_server {

UrlSigner::UrlSigner() : secret_(32, '\0') {
    // Fills the already sized string in place; on failure the constructor throws, so no signer
    // exists without random bytes.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(secret_.data()),
                   static_cast<int>(secret_.size())) != 1) {
        throw std::runtime_error("no random secret for URL signatures");
    }
}

std::string UrlSigner::sign(std::string_view path, std::int64_t expiry) const {
    const std::string expiryText = std::to_string(expiry);
    std::string message(path);
    message += '\n';
    message += expiryText;
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int macSize = 0;
    if (HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()),
             reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac.data(),
             &macSize) == nullptr) {
        throw std::runtime_error("HMAC-SHA256 failed");
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string signature = expiryText + "-";
    // High nibble first: byte 0xa3 becomes "a3", and the 32-byte MAC gives 64 digits.
    for (unsigned int index = 0; index < macSize; ++index) {
        signature += kDigits[mac[index] >> 4];
        signature += kDigits[mac[index] & 0x0f];
    }
    return signature;
}

bool UrlSigner::verify(std::string_view path, std::string_view signature, std::int64_t now) const {
    const auto dash = signature.find('-');
    // A dash at index 0 means an empty or negative expiry.
    if (dash == std::string_view::npos || dash == 0) {
        return false;
    }
    std::int64_t expiry = 0;
    const char* first = signature.data();
    const char* last = signature.data() + dash;
    const auto [end, error] = std::from_chars(first, last, expiry);
    // With expiry 1000, now 1000 passes and 1001 fails.
    if (error != std::errc() || end != last || expiry < now) {
        return false;
    }
    const std::string expected = sign(path, expiry);
    // Sizes must match first, because CRYPTO_memcmp reads that many bytes from both buffers.
    return expected.size() == signature.size() &&
           CRYPTO_memcmp(expected.data(), signature.data(), expected.size()) == 0;
}

std::int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace installer::release_server
