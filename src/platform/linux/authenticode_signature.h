#pragma once

#include <openssl/pkcs7.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

// The Authenticode signature carried in a PE certificate table: the first WIN_CERTIFICATE, a
// PKCS#7 SignedData whose content is an SpcIndirectDataContent for a PE image, and the image
// digest that content names. Parsing is pure and bounded by the bytes given; verification uses
// OpenSSL with the trust store it is handed. Any thread.
namespace installer::platform {

struct Pkcs7Deleter {
    void operator()(PKCS7* value) const { PKCS7_free(value); }
};
using Pkcs7Pointer = std::unique_ptr<PKCS7, Pkcs7Deleter>;

// The message digest of an SpcIndirectDataContent: the hash algorithm (SHA-1 or SHA-2 only; MD2,
// MD4 and MD5 are refused) and the digest it claims for the image.
struct IndirectData {
    int digestNid = 0;
    std::vector<unsigned char> digest;
};

// The DER of an SpcIndirectDataContent SEQUENCE (tag and length included) whose data type is
// the PE image data type; empty optional otherwise or when any element is malformed.
std::optional<IndirectData> parseIndirectData(const unsigned char* der, std::size_t size);

struct EmbeddedSignature {
    Pkcs7Pointer signedData;
    IndirectData indirect;
    // The content bytes the signature covers: the SpcIndirectDataContent without its own tag and
    // length, as Authenticode signs it.
    std::vector<unsigned char> signedContent;
};

// The first certificate of a certificate table (revision 2.0, type PKCS#7 SignedData) read as an
// Authenticode signature with exactly one signer; empty optional for anything else.
std::optional<EmbeddedSignature> readEmbeddedSignature(const std::vector<std::byte>& table);

// Verifies the signature over its content and the signer's chain, at the current time, to a root
// of the system CA bundle or one of `extraTrustedRoots` (PEM files), with the certificates the
// signature carries as intermediates. A signer certificate that restricts its extended key usage
// must allow code signing. Revocation is not checked: there is no offline source for it. On
// success `signerCertificate` receives the signer certificate's DER.
bool verifyEmbeddedSignature(const EmbeddedSignature& signature,
                             const std::vector<std::filesystem::path>& extraTrustedRoots,
                             std::vector<std::byte>& signerCertificate);

}  // namespace installer::platform
