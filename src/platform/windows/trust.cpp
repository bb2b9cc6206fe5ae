// Authenticode through the system's trust provider: WinVerifyTrust with the generic verify
// action on a handle opened for reading, then the signer's certificate from the provider data
// of that same check.
#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstring>

#include "platform/trust.h"

namespace installer::platform {

namespace {

#ifndef WTD_DISABLE_MD2_MD4
// MD2 and MD4 signatures refused; the flag is missing from some SDK headers.
constexpr DWORD WTD_DISABLE_MD2_MD4 = 0x00002000;
#endif

class ReadOnlyFile {
  public:
    explicit ReadOnlyFile(const std::filesystem::path& path)
        : handle_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~ReadOnlyFile() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // A regular file on a disk: not a device, pipe or console.
    bool isOpen() const {
        return handle_ != INVALID_HANDLE_VALUE && GetFileType(handle_) == FILE_TYPE_DISK;
    }
    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

// The DER encoding of the first certificate of the first signer's chain; empty when the
// provider holds none.
std::vector<std::byte> signerCertificate(HANDLE stateData) {
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(stateData);
    CRYPT_PROVIDER_SGNR* signer =
        provider != nullptr ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    CRYPT_PROVIDER_CERT* certificate =
        signer != nullptr ? WTHelperGetProvCertFromChain(signer, 0) : nullptr;
    if (certificate == nullptr || certificate->pCert == nullptr ||
        certificate->pCert->pbCertEncoded == nullptr) {
        return {};
    }
    std::vector<std::byte> der(certificate->pCert->cbCertEncoded);
    std::memcpy(der.data(), certificate->pCert->pbCertEncoded, der.size());
    return der;
}

}  // namespace

AuthenticodeVerification verifyAuthenticode(
    const std::filesystem::path& program,
    const std::vector<std::filesystem::path>& /*extraTrustedRoots: the machine's store only*/) {
    AuthenticodeVerification result;
    const ReadOnlyFile file(program);
    if (!file.isOpen()) {
        result.status = AuthenticodeVerification::Status::Unreadable;
        return result;
    }
    result.status = AuthenticodeVerification::Status::Untrusted;

    WINTRUST_FILE_INFO fileInfo{};
    fileInfo.cbStruct = sizeof fileInfo;
    fileInfo.pcwszFilePath = program.c_str();
    fileInfo.hFile = file.get();

    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT | WTD_DISABLE_MD2_MD4;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const auto noWindow = static_cast<HWND>(INVALID_HANDLE_VALUE);
    const LONG outcome = WinVerifyTrust(noWindow, &action, &data);
    if (outcome == ERROR_SUCCESS) {
        result.status = AuthenticodeVerification::Status::Trusted;
        result.signerCertificate = signerCertificate(data.hWVTStateData);
    }
    // The provider keeps its state until it is told to release it, whatever the outcome.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(noWindow, &action, &data);
    return result;
}

}  // namespace installer::platform
