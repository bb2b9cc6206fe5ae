#include "install/package_contract.h"

#include <stdexcept>

namespace installer {

PackageContract parseContract(std::string_view) {
    throw std::logic_error("unfinished");
}
void checkMemberName(std::string_view) {
    throw std::logic_error("unfinished");
}
void checkInstallMember(const std::filesystem::path&, bool) {
    throw std::logic_error("unfinished");
}
void checkTestIsolation(std::string_view, const std::filesystem::path&) {
    throw std::logic_error("unfinished");
}
std::string buildNsisArguments(std::string_view) {
    throw std::logic_error("unfinished");
}
std::vector<std::string> ownedFileNames(const PackageContract&) {
    throw std::logic_error("unfinished");
}
std::string installRecordText(const PackageContract&) {
    throw std::logic_error("unfinished");
}
void verifyInstalledMembers(const std::filesystem::path&, const PackageContract&,
                            const std::function<void(double)>&) {
    throw std::logic_error("unfinished");
}
void verifyInstallRecord(const std::filesystem::path&, const PackageContract&) {
    throw std::logic_error("unfinished");
}

}  // namespace installer
