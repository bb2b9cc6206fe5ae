/*
 * Decodes a PEM certificate to its binary form and adds it to the machine's root store, giving
 * false as soon as a step fails. Nothing here removes the certificate again.
 */
#include <windows.h>

#include <wincrypt.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/support/trusted_test_root.h"

namespace installer::test_support {

bool trustTestRoot(const std::filesystem::path& pemFile) {
    std::ifstream in(pemFile, std::ios::binary);
    const std::string pem((std::istreambuf_iterator<char>(in)), {});
    // The first call has no output buffer and just reports the decoded length; the second fills a
    // buffer of that length.
    DWORD size = 0;
    if (pem.empty() ||
        !CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
        return false;
    }
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()),
                              CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr)) {
        return false;
    }
    // The machine's store: adding to it asks nobody (the user's root store would ask).
    const HCERTSTORE store =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (store == nullptr) {
        return false;
    }
    // USE_EXISTING makes a certificate that is already in the store count as added, so repeated
    // runs succeed.
    const bool added =
        CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                         CERT_STORE_ADD_USE_EXISTING, nullptr) != FALSE;
    CertCloseStore(store, 0);
    return added;
}

}  // namespace installer::test_support
