/*
 * Establishes that a program file carries a trusted signature from the expected publisher, that
 * its version resource names the expected product and version, and what contract is embedded in
 * it. verifyAuthenticode is the base: signerFingerprint hashes the certificate it reports, and
 * verifyPublisher and readSignedContract compare that hash with a pinned one. The contract is
 * parsed only after the signer has matched. File holds tie the separate reads of a path to one
 * unchanged file. checkVersionResource stands apart and does not look at the signature.
 */
#include "install/package_signature.h"

#include <optional>

#include "foundation/package_names.h"
#include "foundation/sha256.h"
#include "foundation/value_rules.h"
#include "install/install_failures.h"
#include "platform/file_hold.h"
#include "platform/pe_resources.h"
#include "platform/trust.h"
#include "platform/unicode_text.h"

namespace installer {

namespace {

constexpr std::uint16_t kContractResourceId = 101;
// 1 MiB, the same limit the contract parser puts on its text.
constexpr std::size_t kLargestContract = 1048576;
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;

std::optional<std::wstring> wideText(std::string_view utf8) {
    const auto codePoints = platform::decodeUtf8(utf8);
    if (!codePoints) {
        return std::nullopt;
    }
    return platform::wideFromCodePoints(*codePoints);
}

// All expected strings must be found under the one translation given; matches spread over several
// translations do not add up. An empty resource string never matches.
bool translationMatches(const platform::VersionResource& resource,
                        platform::VersionTranslation translation,
                        const std::vector<std::pair<std::wstring, std::wstring>>& expected) {
    for (const auto& [name, value] : expected) {
        const auto found = resource.stringValue(translation, name);
        if (!found || found->empty() || *found != value) {
            return false;
        }
    }
    return true;
}

// "1.2.3-beta.1" gives "1.2.3"; without a hyphen find returns npos and the whole version is kept.
std::string versionCore(std::string_view version) {
    return std::string(version.substr(0, version.find('-')));
}

}  // namespace

// Returns normally only for a trusted signature. onSigner may be empty; it runs before the return,
// while the file is still held.
void verifyAuthenticode(const std::filesystem::path& path,
                        const std::vector<std::filesystem::path>& extraTrustedRoots,
                        const SignerCallback& onSigner) {
    checkInstallMember(path, true);
    const auto hold = platform::FileHold::take(path);
    if (!hold) {
        throw install_failures::signedFileUnreadable();
    }
    const platform::AuthenticodeVerification verification =
        platform::verifyAuthenticode(path, extraTrustedRoots);
    using Status = platform::AuthenticodeVerification::Status;
    // Tested before the trust status: if the file changed during the check, the verdict may belong
    // to other contents, so it is reported as unreadable and not as badly signed.
    if (verification.status == Status::Unreadable || !hold->unchanged()) {
        throw install_failures::signedFileUnreadable();
    }
    if (verification.status != Status::Trusted) {
        throw install_failures::signatureInvalid();
    }
    if (!verification.signerCertificate.empty() && onSigner) {
        onSigner(verification.signerCertificate);
    }
}

// The lower-level check throws for an untrusted file. A trusted one for which no signer
// certificate is reported gives an empty string, so callers must not take the result for a
// fingerprint unchecked.
std::string signerFingerprint(const std::filesystem::path& path,
                              const std::vector<std::filesystem::path>& extraTrustedRoots) {
    std::string fingerprint;
    verifyAuthenticode(path, extraTrustedRoots, [&](const std::vector<std::byte>& certificate) {
        fingerprint = sha256Hex(std::string_view(reinterpret_cast<const char*>(certificate.data()),
                                                 certificate.size()));
    });
    return fingerprint;
}

// The pinned value is validated first, so an empty one is reported as unconfigured and can never
// equal the empty result of signerFingerprint.
void verifyPublisher(const std::filesystem::path& path, std::string_view publisherFingerprint,
                     const std::vector<std::filesystem::path>& extraTrustedRoots) {
    if (!isSha256Hex(publisherFingerprint)) {
        throw install_failures::publisherUnconfigured();
    }
    if (signerFingerprint(path, extraTrustedRoots) != publisherFingerprint) {
        throw install_failures::publisherMismatch();
    }
}

void checkVersionResource(const std::filesystem::path& path, std::string_view productId,
                          std::string_view pinnedVersion) {
    validateVersion(pinnedVersion, false);
    const auto resource = platform::readVersionResource(path);
    if (!resource) {
        throw install_failures::versionResourceMissing();
    }
    const std::vector<platform::VersionTranslation> translations = resource->translations();
    if (translations.empty()) {
        throw install_failures::versionTranslationsMissing();
    }
    const auto id = wideText(productId);
    const auto name = wideText(kProductName);
    const auto version = wideText(pinnedVersion);
    if (!id || !name || !version) {
        throw install_failures::versionMismatch();
    }
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"InternalName", *id}, {L"ProductName", *name}, {L"ProductVersion", *version}};
    // One fully matching translation is enough; the others may hold different strings.
    bool matched = false;
    for (const platform::VersionTranslation translation : translations) {
        if (translationMatches(*resource, translation, expected)) {
            matched = true;
            break;
        }
    }
    const auto fixed = resource->fixedInfo();
    // The fixed block holds the version a second time, as numbers, and its file and product
    // versions must agree. The test for a missing block comes before the reads of its fields.
    if (!matched || !fixed || fixed->signature != kFixedInfoSignature ||
        fixed->fileVersionMS != fixed->productVersionMS ||
        fixed->fileVersionLS != fixed->productVersionLS) {
        throw install_failures::versionMismatch();
    }
    // Each 32-bit half packs two 16-bit numbers. With MS 0x00010002 and LS 0x00030004 this gives
    // "1.2.3"; the low 4 is left out and looked at below.
    const std::string fixedCore = std::to_string(fixed->productVersionMS >> 16) + "." +
                                  std::to_string(fixed->productVersionMS & 0xffffu) + "." +
                                  std::to_string(fixed->productVersionLS >> 16);
    if (fixedCore != versionCore(pinnedVersion)) {
        throw install_failures::versionMismatch();
    }
    // A version outside the stable channel needs a non-zero fourth number: LS 0x00030000 is
    // refused, 0x00030001 passes. For a stable version the fourth number is not checked.
    if (releaseChannel(pinnedVersion) != "stable" && (fixed->productVersionLS & 0xffffu) == 0) {
        throw install_failures::versionMismatch();
    }
}

// The hold is taken first and lives until the return, so it spans both the signature check and the
// resource read. verifyAuthenticode takes its own hold on the same path meanwhile, so two holds on
// one file must be able to coexist.
PackageContract readSignedContract(const std::filesystem::path& path,
                                   const ProductIdentity& identity,
                                   const std::vector<std::filesystem::path>& extraTrustedRoots) {
    const auto hold = platform::FileHold::take(path);
    if (!hold) {
        throw install_failures::maintenanceProgramUnreadable();
    }
    if (!isSha256Hex(identity.publisherFingerprint)) {
        throw install_failures::publisherUnconfigured();
    }
    const std::string signer = signerFingerprint(path, extraTrustedRoots);
    // The signer is tested for form as well, since it is empty when no certificate was reported.
    if (!isSha256Hex(signer) || signer != identity.publisherFingerprint) {
        throw install_failures::publisherMismatch();
    }
    const platform::RcdataResource resource =
        platform::readRcdataResource(path, kContractResourceId, kLargestContract);
    if (!resource.programReadable) {
        throw install_failures::contractUnreadable();
    }
    // The file was held throughout; on a host where holding cannot keep writers out, a file that
    // changed since it was taken is not the one whose signature was checked.
    if (!hold->unchanged()) {
        throw install_failures::maintenanceProgramUnreadable();
    }
    std::string text;
    // A readable program without the resource leaves the text empty, which parseContract refuses
    // as an invalid contract.
    if (resource.data) {
        text.assign(reinterpret_cast<const char*>(resource.data->data()), resource.data->size());
    }
    PackageContract contract = parseContract(text);
    // The contract must name the very certificate that signed the file. The product is compared
    // too, because parseContract accepts both the real and the test product; previous publishers
    // are not accepted as signers here.
    if (contract.publisherSha256 != signer || contract.product != identity.productId) {
        throw install_failures::contractIdentityMismatch();
    }
    return contract;
}

}  // namespace installer
