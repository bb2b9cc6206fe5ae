#include "preflight/transaction_directory.h"

#include <string>

#include "download/sha256.h"
#include "preflight/install_directory_lock.h"

namespace installer {

std::filesystem::path transactionDirectory(const std::filesystem::path& installDirectory,
                                           std::string_view productId) {
    const std::string digest = sha256Hex(directoryIdentity(installDirectory));
    std::string name = ".";
    name += productId;
    name += '-';
    name += digest.substr(0, 24);
    name += ".transaction";
    // The product identifier is ASCII, so the name is the same in every path encoding.
    return installDirectory.parent_path() / name;
}

}  // namespace installer
