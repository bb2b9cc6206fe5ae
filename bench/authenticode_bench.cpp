// Verifies one signed program with the host's Authenticode verifier, for run-authenticode-bench:
//
//   authenticode_bench <program> <root certificate (PEM)>
//
// Prints "trusted", "untrusted" or "unreadable" and exits 0 only for a trusted signature.
#include <iostream>

#include "platform/trust.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: authenticode_bench <program> <root certificate>\n";
        return 2;
    }
    using Status = installer::platform::AuthenticodeVerification::Status;
    const auto result = installer::platform::verifyAuthenticode(argv[1], {argv[2]});
    switch (result.status) {
        case Status::Trusted:
            std::cout << "trusted\n";
            return 0;
        case Status::Untrusted:
            std::cout << "untrusted\n";
            return 1;
        case Status::Unreadable:
            break;
    }
    std::cout << "unreadable\n";
    return 1;
}
