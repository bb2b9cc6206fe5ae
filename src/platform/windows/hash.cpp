// SHA-256 on CNG: one algorithm provider for the process, one hash object per hasher.
#include "platform/hash.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <limits>

namespace installer::platform {

namespace {

bool succeeded(NTSTATUS status) {
    return status >= 0;
}

// The provider is opened once and kept for the life of the process; hash objects made from it
// are independent and may live on different threads.
BCRYPT_ALG_HANDLE sha256Provider() {
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        if (!succeeded(BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
            return static_cast<BCRYPT_ALG_HANDLE>(nullptr);
        }
        return handle;
    }();
    return provider;
}

// Feeds bytes in pieces a ULONG can count.
bool hashData(BCRYPT_HASH_HANDLE hash, const void* data, std::size_t size) {
    auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
    while (size > 0) {
        const ULONG piece =
            static_cast<ULONG>(std::min<std::size_t>(size, std::numeric_limits<ULONG>::max()));
        if (!succeeded(BCryptHashData(hash, bytes, piece, 0))) {
            return false;
        }
        bytes += piece;
        size -= piece;
    }
    return true;
}

}  // namespace

struct Sha256Hasher::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool failed = false;

    ~State() {
        if (hash != nullptr) {
            BCryptDestroyHash(hash);
        }
    }
};

Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) {
    // With no object buffer given, CNG allocates and frees the hash object itself.
    const BCRYPT_ALG_HANDLE provider = sha256Provider();
    if (provider == nullptr ||
        !succeeded(BCryptCreateHash(provider, &state_->hash, nullptr, 0, nullptr, 0, 0))) {
        state_->hash = nullptr;
        state_->failed = true;
    }
}

Sha256Hasher::~Sha256Hasher() = default;
Sha256Hasher::Sha256Hasher(Sha256Hasher&&) noexcept = default;
Sha256Hasher& Sha256Hasher::operator=(Sha256Hasher&&) noexcept = default;

bool Sha256Hasher::isReady() const {
    return state_ != nullptr && !state_->failed;
}

bool Sha256Hasher::update(const void* data, std::size_t size) {
    if (!isReady()) {
        return false;
    }
    if (!hashData(state_->hash, data, size)) {
        state_->failed = true;
        return false;
    }
    return true;
}

std::optional<Sha256Digest> Sha256Hasher::finish() {
    if (!isReady()) {
        return std::nullopt;
    }
    // A finished hash object cannot be fed or finished again, so it counts as spent either way.
    state_->failed = true;
    Sha256Digest digest{};
    if (!succeeded(
            BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0))) {
        return std::nullopt;
    }
    return digest;
}

std::optional<Sha256Digest> sha256Once(const void* data, std::size_t size) {
    Sha256Hasher hasher;
    if (!hasher.update(data, size)) {
        return std::nullopt;
    }
    return hasher.finish();
}

}  // namespace installer::platform
