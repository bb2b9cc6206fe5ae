#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The "sign" parameter of the artifact URLs the authorization API hands out:
// "<expiry>-<hmac>", where expiry is the last valid second (Unix time, decimal) and hmac the
// lower-case hex HMAC-SHA256 of "<path>\n<expiry>" under the server's secret. It only uses
// letters, digits and "-", as the installer requires of a signature.
namespace installer::release_server {

class UrlSigner {
  public:
    // A signer with a fresh random secret.
    UrlSigner();
    explicit UrlSigner(std::string secret) : secret_(std::move(secret)) {}

    // The signature of `path` (the URL path, without query) valid through `expiry`.
    std::string sign(std::string_view path, std::int64_t expiry) const;
    // True when `signature` was made by this signer for `path` and `now` is not past its expiry.
    bool verify(std::string_view path, std::string_view signature, std::int64_t now) const;

  private:
    std::string secret_;
};

// The current Unix time in seconds.
std::int64_t unixNow();

}  // namespace installer::release_server
