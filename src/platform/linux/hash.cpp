/*
 * Computes SHA-256 with OpenSSL, either in pieces through a hasher or in one call. A hasher takes
 * any number of updates and then one finish. Its failed flag is set by a failing step and by
 * finish itself, and from then on update and finish refuse to run.
 */
#include "platform/hash.h"

#include <openssl/evp.h>

namespace installer::platform {

struct Sha256Hasher::State {
    EVP_MD_CTX* context = nullptr;
    bool failed = false;

    // EVP_MD_CTX_free accepts null, so a context that was never allocated needs no check.
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) {
    state_->context = EVP_MD_CTX_new();
    if (state_->context == nullptr ||
        EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) {
        state_->failed = true;
    }
}

Sha256Hasher::~Sha256Hasher() = default;
Sha256Hasher::Sha256Hasher(Sha256Hasher&&) noexcept = default;
Sha256Hasher& Sha256Hasher::operator=(Sha256Hasher&&) noexcept = default;

bool Sha256Hasher::isReady() const {
    // The state pointer is null once the hasher has been moved from.
    return state_ != nullptr && !state_->failed;
}

bool Sha256Hasher::update(const void* data, std::size_t size) {
    if (!isReady()) {
        return false;
    }
    // Returning here means data is not looked at for an empty piece, so it may be null.
    if (size == 0) {
        return true;
    }
    if (EVP_DigestUpdate(state_->context, data, size) != 1) {
        state_->failed = true;
        return false;
    }
    return true;
}

std::optional<Sha256Digest> Sha256Hasher::finish() {
    if (!isReady()) {
        return std::nullopt;
    }
    // A finished context cannot be fed or finished again, so it counts as spent either way.
    state_->failed = true;
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1 ||
        length != digest.size()) {
        return std::nullopt;
    }
    return digest;
}

std::optional<Sha256Digest> sha256Once(const void* data, std::size_t size) {
    Sha256Digest digest{};
    unsigned int length = 0;
    // Stands in for data when size is zero, so that the digest of empty input never depends on the
    // caller's pointer.
    static const unsigned char kNothing = 0;
    if (EVP_Digest(size == 0 ? &kNothing : data, size, digest.data(), &length, EVP_sha256(),
                   nullptr) != 1 ||
        length != digest.size()) {
        return std::nullopt;
    }
    return digest;
}

}  // namespace installer::platform
