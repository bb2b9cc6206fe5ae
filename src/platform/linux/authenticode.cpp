// Authenticode verification on OpenSSL: the image digest of the open file against the signed
// SpcIndirectDataContent, then the signature and its chain. Revocation is not checked (no CRL or
// OCSP source is reachable offline); a revoked certificate is therefore not refused here.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "platform/linux/authenticode_signature.h"
#include "platform/linux/pe_image.h"
#include "platform/trust.h"

namespace installer::platform {

namespace {

// Real certificate tables hold a few certificates; a larger table is not a signature we read.
constexpr std::uint32_t kLargestCertificateTable = 16u << 20;
constexpr std::size_t kDigestChunk = 1u << 20;

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

class ReadOnlyFile {
  public:
    explicit ReadOnlyFile(const std::filesystem::path& path)
        : descriptor_(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)) {}
    ~ReadOnlyFile() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    int descriptor() const { return descriptor_; }

  private:
    int descriptor_;
};

// The Authenticode image digest: every byte of the file except the checksum, the security
// directory entry and the certificate table, which ends the file.
bool imageDigestMatches(const ByteSource& source, const PeImage& image,
                        const IndirectData& indirect) {
    const EVP_MD* algorithm = EVP_get_digestbynid(indirect.digestNid);
    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
    if (algorithm == nullptr || !context ||
        EVP_DigestInit_ex(context.get(), algorithm, nullptr) != 1) {
        return false;
    }
    const std::pair<std::uint64_t, std::uint64_t> ranges[] = {
        {0, image.checksumOffset},
        {image.checksumOffset + 4, image.securityEntryOffset},
        {image.securityEntryOffset + 8, image.certificateTable.address},
    };
    std::vector<unsigned char> buffer(kDigestChunk);
    for (const auto& [start, end] : ranges) {
        if (start > end) {
            return false;
        }
        for (std::uint64_t at = start; at < end;) {
            const std::size_t count =
                static_cast<std::size_t>(std::min<std::uint64_t>(end - at, buffer.size()));
            if (!source.read(at, buffer.data(), count) ||
                EVP_DigestUpdate(context.get(), buffer.data(), count) != 1) {
                return false;
            }
            at += count;
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
        return false;
    }
    return length == indirect.digest.size() &&
           std::equal(digest, digest + length, indirect.digest.begin());
}

}  // namespace

AuthenticodeVerification verifyAuthenticode(
    const std::filesystem::path& program,
    const std::vector<std::filesystem::path>& extraTrustedRoots) {
    AuthenticodeVerification result;
    const ReadOnlyFile file(program);
    struct stat status {};
    if (file.descriptor() < 0 || ::fstat(file.descriptor(), &status) != 0 ||
        !S_ISREG(status.st_mode)) {
        result.status = AuthenticodeVerification::Status::Unreadable;
        return result;
    }
    result.status = AuthenticodeVerification::Status::Untrusted;
    const FileByteSource source(file.descriptor(), static_cast<std::uint64_t>(status.st_size));
    // The certificate table must end the file: a table elsewhere, with the bytes around it
    // hashed, could move in front of bytes that still match the signed digest, shifting where
    // the rest of the image lies in the file. Such a file is not the one that was signed.
    const auto image = readPeImage(source);
    if (!image || image->securityEntryOffset == 0 || image->certificateTable.size == 0 ||
        image->certificateTable.size > kLargestCertificateTable ||
        static_cast<std::uint64_t>(image->certificateTable.address) +
                image->certificateTable.size !=
            image->fileSize) {
        return result;
    }
    std::vector<std::byte> table(image->certificateTable.size);
    if (!source.read(image->certificateTable.address, table.data(), table.size())) {
        return result;
    }
    const auto signature = readEmbeddedSignature(table);
    if (!signature || !imageDigestMatches(source, *image, signature->indirect)) {
        return result;
    }
    std::vector<std::byte> signer;
    if (!verifyEmbeddedSignature(*signature, extraTrustedRoots, signer)) {
        return result;
    }
    result.status = AuthenticodeVerification::Status::Trusted;
    result.signerCertificate = std::move(signer);
    return result;
}

}  // namespace installer::platform
