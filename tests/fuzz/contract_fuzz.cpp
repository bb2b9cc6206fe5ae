// Feeds arbitrary bytes to the package contract parser. A contract either comes back with every
// name usable as an install member (and an install record that can be written for it), or the
// parser raises "install-contract"; any other exception escapes and aborts the run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/preflight_error.h"
#include "install/package_contract.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    installer::PackageContract contract;
    try {
        contract = installer::parseContract(text);
    } catch (const installer::PreflightError& error) {
        if (error.code != "install-contract") {
            std::abort();
        }
        return 0;
    }
    // Any failure from here on is a name the parser should have refused.
    installer::checkMemberName(contract.entry);
    for (const auto* members : {&contract.files, &contract.archives}) {
        for (const installer::ContractMember& member : *members) {
            installer::checkMemberName(member.name);
        }
    }
    installer::installRecordText(contract);
    return 0;
}
