#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/product_identity.h"
#include "install/package_contract.h"

// The signature, publisher and version-resource checks of a signed program, and the contract read
// out of one. `extraTrustedRoots` are root certificates (PEM files) trusted besides the system's:
// the test entry's test root; empty in production. All run on the install worker thread and block
// on the file reads and the trust check; none keeps state.
namespace installer {

// Receives the DER encoding of the signing certificate.
using SignerCallback = std::function<void(const std::vector<std::byte>& signerCertificate)>;

// checkInstallMember(path, required); then holds the file (no writer may have it open) and checks
// its Authenticode signature and chain; on success hands the signer certificate to `onSigner`
// (not called when none could be taken). Raises what checkInstallMember raises, "signature-read"
// "无法锁定待验签文件。" (retryable) when the file cannot be held or read, or was changed while
// it was checked, and "signature-invalid" "安装程序代码签名或系统信任链验证失败。" (not
// retryable) for a missing, malformed, altered or untrusted signature.
void verifyAuthenticode(const std::filesystem::path& path,
                        const std::vector<std::filesystem::path>& extraTrustedRoots,
                        const SignerCallback& onSigner);

// The SHA-256 of the signer certificate's DER as 64 lower-case hexadecimal characters; empty when
// no certificate could be taken. Raises what verifyAuthenticode raises.
std::string signerFingerprint(const std::filesystem::path& path,
                              const std::vector<std::filesystem::path>& extraTrustedRoots);

// The program is signed by the publisher whose certificate fingerprint is given. Raises
// "publisher-unconfigured" "发布者信任身份尚未配置，拒绝执行。" before any signature work when
// the fingerprint is not 64 lower-case hexadecimal characters, what verifyAuthenticode raises,
// and "publisher-mismatch" "代码签名有效，但发布者身份不匹配。" (neither retryable).
void verifyPublisher(const std::filesystem::path& path, std::string_view publisherFingerprint,
                     const std::vector<std::filesystem::path>& extraTrustedRoots);

// The version resource names this product and the pinned version: some translation, in table
// order, whose "InternalName", "ProductName" and "ProductVersion" equal the product identifier,
// "Vantrell企业版" and the version; fixed file and product versions equal to each other, whose
// first three parts are the version's core and whose fourth is not 0 for a pre-release. Raises
// "package-version" with "签名完整包缺少产品版本资源。" or "签名完整包版本资源没有语言表。"
// (retryable), or "签名完整包产品或版本与本次固定快照不一致。" (not retryable).
void checkVersionResource(const std::filesystem::path& path, std::string_view productId,
                          std::string_view pinnedVersion);

// The package contract embedded (RCDATA 101) in a program signed by the configured publisher,
// read while the file is held. Raises "signature-read" "无法锁定签名维护程序。" (retryable) when
// it cannot be held or changed meanwhile, "publisher-unconfigured", what signerFingerprint
// raises, "publisher-mismatch", "install-contract" "无法读取签名包文件合同。" (retryable) when it
// is not a resource module, what parseContract raises (a missing or over-1-MiB contract included),
// and "install-contract" "签名包内嵌产品与发布者不匹配。" (not retryable).
PackageContract readSignedContract(const std::filesystem::path& path,
                                   const ProductIdentity& identity,
                                   const std::vector<std::filesystem::path>& extraTrustedRoots);

}  // namespace installer
