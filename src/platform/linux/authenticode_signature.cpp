/*
 * Takes the signature out of a certificate table and checks it with OpenSSL. readEmbeddedSignature
 * unwraps the table's entry into a PKCS#7 message, has parseIndirectData read the signed digest
 * from its content, and keeps the exact bytes the signature covers; verifyEmbeddedSignature then
 * checks those bytes, the certificate chain and the signer's key usage. Neither step sees the
 * image itself, so the caller must also compare the digest with the file. Malformed input ends in
 * an empty optional or false.
 */
#include "platform/linux/authenticode_signature.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <string_view>

namespace installer::platform {

namespace {

constexpr char kSystemCaBundle[] = "/etc/ssl/certs/ca-certificates.crt";
constexpr char kIndirectDataOid[] = "1.3.6.1.4.1.311.2.1.4";
// 1.3.6.1.4.1.311.2.1.15, SPC_PE_IMAGE_DATAOBJ, as DER content octets.
constexpr std::array<unsigned char, 10> kPeImageDataOid = {0x2b, 0x06, 0x01, 0x04, 0x01,
                                                           0x82, 0x37, 0x02, 0x01, 0x0f};
constexpr std::uint16_t kCertificateRevision2 = 0x0200;
constexpr std::uint16_t kCertificateTypePkcsSignedData = 0x0002;

// The object identifier is held as content octets, without tag and length, so it compares directly
// with the contents of a parsed Element.
struct DigestAlgorithm {
    std::basic_string_view<unsigned char> oid;
    int nid;
    std::size_t digestSize;
};

constexpr unsigned char kSha1[] = {0x2b, 0x0e, 0x03, 0x02, 0x1a};
constexpr unsigned char kSha256[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
constexpr unsigned char kSha384[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02};
constexpr unsigned char kSha512[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03};

// The complete list of accepted digests: an algorithm without a row here makes parseIndirectData
// fail.
const DigestAlgorithm kDigestAlgorithms[] = {
    {{kSha1, sizeof kSha1}, NID_sha1, 20},
    {{kSha256, sizeof kSha256}, NID_sha256, 32},
    {{kSha384, sizeof kSha384}, NID_sha384, 48},
    {{kSha512, sizeof kSha512}, NID_sha512, 64},
};

// One DER element: its tag and where its contents lie.
struct Element {
    unsigned char tag = 0;
    // Points into the buffer being parsed, which must outlive the element; nothing is copied.
    const unsigned char* contents = nullptr;
    std::size_t length = 0;
    const unsigned char* next = nullptr;  // the byte after the element
};

// Reads one definite-length element with a single-byte tag from [at, end).
std::optional<Element> element(const unsigned char* at, const unsigned char* end) {
    // The shortest element is two bytes, a tag and one length octet.
    if (at == nullptr || end - at < 2) {
        return std::nullopt;
    }
    Element result;
    result.tag = at[0];
    // Five set low bits announce a tag that continues in further bytes.
    if ((result.tag & 0x1f) == 0x1f) {
        return std::nullopt;
    }
    std::size_t length = at[1];
    const unsigned char* contents = at + 2;
    // Long form: the low seven bits count the big-endian length octets that follow. For 82 01 0A,
    // octets is 2 and length becomes 0x010A, 266. A count of zero would be the indefinite form,
    // which DER forbids; the limit of four keeps the value within 32 bits.
    if ((length & 0x80) != 0) {
        const std::size_t octets = length & 0x7f;
        if (octets == 0 || octets > 4 || static_cast<std::size_t>(end - contents) < octets) {
            return std::nullopt;
        }
        length = 0;
        for (std::size_t index = 0; index < octets; ++index) {
            length = (length << 8) | contents[index];
        }
        contents += octets;
    }
    // Compares against the bytes left instead of advancing the pointer first, so an oversized
    // length never forms a pointer beyond the buffer.
    if (static_cast<std::size_t>(end - contents) < length) {
        return std::nullopt;
    }
    result.contents = contents;
    result.length = length;
    result.next = contents + length;
    return result;
}

std::optional<Element> expect(const unsigned char* at, const unsigned char* end,
                              unsigned char tag) {
    auto result = element(at, end);
    if (!result || result->tag != tag) {
        return std::nullopt;
    }
    return result;
}

constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kObjectIdentifier = 0x06;
constexpr unsigned char kOctetString = 0x04;

struct X509StoreDeleter {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

}  // namespace

// Walks two nested sequences: first the data type with its value, then the digest algorithm with
// the digest. Each step searches only within its parent's contents, so an inner length cannot
// reach past the enclosing element.
std::optional<IndirectData> parseIndirectData(const unsigned char* der, std::size_t size) {
    const unsigned char* end = der + size;
    const auto content = expect(der, end, kSequence);
    // The outer sequence must fill the input exactly; trailing bytes are refused.
    if (!content || content->next != end) {
        return std::nullopt;
    }
    const unsigned char* contentEnd = content->contents + content->length;
    const auto data = expect(content->contents, contentEnd, kSequence);
    if (!data) {
        return std::nullopt;
    }
    // Only the type identifier is examined; the value after it is skipped by continuing at
    // data->next.
    const auto dataType = expect(data->contents, data->contents + data->length, kObjectIdentifier);
    if (!dataType || !std::equal(dataType->contents, dataType->contents + dataType->length,
                                 kPeImageDataOid.begin(), kPeImageDataOid.end())) {
        return std::nullopt;
    }
    const auto digestInfo = expect(data->next, contentEnd, kSequence);
    if (!digestInfo || digestInfo->next != contentEnd) {
        return std::nullopt;
    }
    const unsigned char* infoEnd = digestInfo->contents + digestInfo->length;
    const auto algorithm = expect(digestInfo->contents, infoEnd, kSequence);
    if (!algorithm) {
        return std::nullopt;
    }
    const auto algorithmOid =
        expect(algorithm->contents, algorithm->contents + algorithm->length, kObjectIdentifier);
    // Starting at algorithm->next steps over any algorithm parameters, which are not read.
    const auto digest = expect(algorithm->next, infoEnd, kOctetString);
    if (!algorithmOid || !digest || digest->next != infoEnd) {
        return std::nullopt;
    }
    const std::basic_string_view<unsigned char> oid(algorithmOid->contents, algorithmOid->length);
    for (const DigestAlgorithm& known : kDigestAlgorithms) {
        // Identifier and size must agree: a SHA-256 identifier with a 20-byte digest matches no
        // row.
        if (known.oid == oid && known.digestSize == digest->length) {
            IndirectData result;
            result.digestNid = known.nid;
            result.digest.assign(digest->contents, digest->contents + digest->length);
            return result;
        }
    }
    return std::nullopt;
}

std::optional<EmbeddedSignature> readEmbeddedSignature(const std::vector<std::byte>& table) {
    if (table.size() < 8) {
        return std::nullopt;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(table.data());
    // Header fields are little-endian, and the length includes the 8-byte header: bytes 08 05 00
    // 00 give 1288, leaving 1280 for the PKCS#7 message.
    const std::uint32_t length =
        static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
        (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
    const std::uint16_t revision = static_cast<std::uint16_t>(bytes[4] | (bytes[5] << 8));
    const std::uint16_t type = static_cast<std::uint16_t>(bytes[6] | (bytes[7] << 8));
    // The lower bound keeps length - 8 from wrapping around; the upper bound keeps the decoder
    // inside the table.
    if (length < 8 || length > table.size() || revision != kCertificateRevision2 ||
        type != kCertificateTypePkcsSignedData) {
        return std::nullopt;
    }
    const unsigned char* cursor = bytes + 8;
    EmbeddedSignature signature;
    signature.signedData.reset(d2i_PKCS7(nullptr, &cursor, static_cast<long>(length - 8)));
    PKCS7* signedData = signature.signedData.get();
    // The type is tested first because d is a union: d.sign is meaningful only for signed data.
    if (signedData == nullptr || !PKCS7_type_is_signed(signedData) ||
        signedData->d.sign == nullptr || signedData->d.sign->contents == nullptr) {
        return std::nullopt;
    }
    const STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(signedData);
    // Exactly one signer, so there is no doubt whose certificate is reported later.
    if (signers == nullptr || sk_PKCS7_SIGNER_INFO_num(signers) != 1) {
        return std::nullopt;
    }
    PKCS7* contents = signedData->d.sign->contents;
    char typeText[64] = {};
    // The final argument 1 forces dotted numbers even if OpenSSL knows a name for the type; the
    // comparison below depends on it.
    if (contents->type == nullptr ||
        OBJ_obj2txt(typeText, sizeof typeText, contents->type, 1) <= 0 ||
        std::strcmp(typeText, kIndirectDataOid) != 0) {
        return std::nullopt;
    }
    // OpenSSL keeps content of a type it does not model as a generic ASN.1 value, whose sequence
    // data still includes the outer tag and length.
    const ASN1_TYPE* other = contents->d.other;
    if (other == nullptr || other->type != V_ASN1_SEQUENCE || other->value.sequence == nullptr) {
        return std::nullopt;
    }
    const unsigned char* der = other->value.sequence->data;
    const auto size = static_cast<std::size_t>(other->value.sequence->length);
    auto indirect = parseIndirectData(der, size);
    if (!indirect) {
        return std::nullopt;
    }
    const auto outer = element(der, der + size);  // known good: parseIndirectData accepted it
    signature.indirect = std::move(*indirect);
    // A PKCS#7 signature covers the content without its outer tag and length. With the header 30
    // 82 01 0A, those four bytes are dropped and 266 are kept.
    signature.signedContent.assign(outer->contents, outer->contents + outer->length);
    return signature;
}

// On success signerCertificate holds the signer's certificate in DER; on false it is empty.
bool verifyEmbeddedSignature(const EmbeddedSignature& signature,
                             const std::vector<std::filesystem::path>& extraTrustedRoots,
                             std::vector<std::byte>& signerCertificate) {
    signerCertificate.clear();
    std::unique_ptr<X509_STORE, X509StoreDeleter> store(X509_STORE_new());
    if (!store) {
        return false;
    }
    // A missing bundle or root file leaves fewer roots trusted; it never trusts more.
    X509_STORE_load_file(store.get(), kSystemCaBundle);
    for (const std::filesystem::path& root : extraTrustedRoots) {
        X509_STORE_load_file(store.get(), root.c_str());
    }
    // Failed loads leave entries in the thread's OpenSSL error queue, where later code could
    // mistake them for its own.
    ERR_clear_error();
    // Chains are built for code signing, which the S/MIME purpose PKCS7_verify would otherwise
    // impose refuses; the signer's own key usage is checked below.
    X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY);
    // The BIO reads signedContent in place, so the signature must outlive it.
    std::unique_ptr<BIO, BioDeleter> content(BIO_new_mem_buf(
        signature.signedContent.data(), static_cast<int>(signature.signedContent.size())));
    if (!content) {
        return false;
    }
    PKCS7* signedData = signature.signedData.get();
    // With no extra certificates passed, the signer's certificate must come from the message
    // itself.
    const int verified =
        PKCS7_verify(signedData, nullptr, store.get(), content.get(), nullptr, PKCS7_BINARY);
    ERR_clear_error();
    if (verified != 1) {
        return false;
    }
    STACK_OF(X509)* signers = PKCS7_get0_signers(signedData, nullptr, 0);
    if (signers == nullptr) {
        ERR_clear_error();
        return false;
    }
    X509* signer = sk_X509_num(signers) == 1 ? sk_X509_value(signers, 0) : nullptr;
    // Frees only the list: the certificates belong to signedData, so signer stays valid after
    // this.
    sk_X509_free(signers);
    if (signer == nullptr) {
        return false;
    }
    // A certificate without the extended key usage extension is accepted; one that has it must
    // list code signing.
    if ((X509_get_extension_flags(signer) & EXFLAG_XKUSAGE) != 0 &&
        (X509_get_extended_key_usage(signer) & XKU_CODE_SIGN) == 0) {
        return false;
    }
    unsigned char* der = nullptr;
    // A null der makes OpenSSL allocate the output, which is why it is released with OPENSSL_free
    // after the copy.
    const int length = i2d_X509(signer, &der);
    if (length <= 0 || der == nullptr) {
        ERR_clear_error();
        return false;
    }
    const auto* first = reinterpret_cast<const std::byte*>(der);
    signerCertificate.assign(first, first + length);
    OPENSSL_free(der);
    return true;
}

}  // namespace installer::platform
