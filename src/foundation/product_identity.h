#pragma once

#include <string>
#include <vector>

namespace installer {

// Who the product is and who signs it, fixed when the installer is built. Instance discovery
// and the install backend each receive an equal copy.
struct ProductIdentity {
    // Product identifier ("kestrin-vantrell"); also the expected "InternalName" of the package.
    std::string productId;
    // SHA-256 of the DER encoding of the publisher's code-signing certificate: 64 lower-case
    // hexadecimal characters. A signer is accepted only when its fingerprint equals this.
    std::string publisherFingerprint;
    // Fingerprints of earlier publisher certificates; carried but not consulted by any check.
    std::vector<std::string> previousPublisherFingerprints;
};

}  // namespace installer
