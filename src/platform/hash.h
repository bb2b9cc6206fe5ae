#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// SHA-256 from the system's cryptography provider. Callers get raw digest bytes and a status per
// step and decide themselves how a failure is reported; nothing here raises.
namespace installer::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

// One streaming SHA-256 computation. Construct, check `isReady`, feed with `update`, end with
// `finish`. The system state is released by the destructor on every path. Not thread-safe: one
// thread uses one hasher; separate hashers are independent. Never blocks.
class Sha256Hasher {
  public:
    Sha256Hasher();
    ~Sha256Hasher();
    Sha256Hasher(const Sha256Hasher&) = delete;
    Sha256Hasher& operator=(const Sha256Hasher&) = delete;
    Sha256Hasher(Sha256Hasher&&) noexcept;
    Sha256Hasher& operator=(Sha256Hasher&&) noexcept;

    // False when the provider could not create the hash state; every other call then fails.
    bool isReady() const;

    // Feeds `size` bytes at `data` (null is allowed when size is 0). False on failure; the
    // hasher is then unusable.
    bool update(const void* data, std::size_t size);

    // The digest of everything fed so far. Empty on failure or when called twice.
    std::optional<Sha256Digest> finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The digest of `size` bytes at `data` in one call. Empty when the provider fails.
std::optional<Sha256Digest> sha256Once(const void* data, std::size_t size);

// The digest text used everywhere in the program: 64 lower-case hexadecimal characters, first
// byte first, high nibble before low nibble.
inline std::string digestText(const Sha256Digest& digest) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (std::uint8_t byte : digest) {
        text.push_back(kHexDigits[byte >> 4]);
        text.push_back(kHexDigits[byte & 0x0f]);
    }
    return text;
}

}  // namespace installer::platform
