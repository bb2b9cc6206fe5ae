#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

// Authenticode verification of a signed program. Windows: WinVerifyTrust with the generic
// verify action, no UI, whole-chain revocation checking excluding the root, MD2/MD4 refused, on a
// handle opened for reading with read-only sharing; the signer comes from the provider data.
// Linux: the host's own verifier on OpenSSL: it parses the PE file, takes the PKCS#7 SignedData of
// the certificate table (which must end the file), recomputes the Authenticode image digest
// (without the checksum, the security directory entry and the certificate table), compares it with
// the signed indirect data, verifies the signature and the chain to the system CA bundle plus
// `extraTrustedRoots` (PEM files; the test entry's configuration passes its test root, production
// passes none; Windows trusts only the machine's root store and ignores them). Revocation cannot be
// checked offline there; the Linux verifier says so and does not pretend. The signer's certificate
// is taken from the same open file the signature was checked on. Install worker thread; blocks for
// the file read and the check.
namespace installer::platform {

struct AuthenticodeVerification {
    enum class Status {
        Trusted,     // signature valid, chain trusted
        Unreadable,  // the file could not be opened for the check
        Untrusted,   // missing, invalid or untrusted signature, or a revoked certificate
    };
    Status status = Status::Untrusted;
    // DER encoding of the signing certificate (the first element of the signer's chain); empty
    // when the status is not Trusted or no certificate could be taken from the signer.
    std::vector<std::byte> signerCertificate;
};

AuthenticodeVerification verifyAuthenticode(
    const std::filesystem::path& program,
    const std::vector<std::filesystem::path>& extraTrustedRoots);

}  // namespace installer::platform
