#include "foundation/transaction_directory.h"

#include <string>

#include "foundation/install_directory_lock.h"
#include "foundation/sha256.h"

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
