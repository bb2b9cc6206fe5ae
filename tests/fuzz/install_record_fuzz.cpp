// Feeds arbitrary bytes to the install record reader and each owned file it returns to the
// owned-file name rule. The only acceptable failure is std::invalid_argument; a record or name
// that is accepted but breaks the rules aborts the run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "preflight/install_record_reader.h"

namespace {

bool obeysNameRules(const std::string& name) {
    if (name.empty() || name.front() == '/' || name == ".kestrin-vantrell-install.json" ||
        name.find_first_of(std::string_view("\0\\:\r\n", 5)) != std::string::npos) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = name.find('/', start);
        const std::string component = name.substr(start, slash - start);
        if (component.empty() || component == "." || component == "..") {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
        start = slash + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    installer::InstallRecordDocument record;
    try {
        record = installer::readInstallRecord(bytes, "kestrin-vantrell");
    } catch (const std::invalid_argument&) {
        return 0;
    }
    if (record.ownedFiles.empty()) {
        std::abort();
    }
    bool listsMaintenance = false;
    for (const nlohmann::json& element : record.ownedFiles) {
        listsMaintenance = listsMaintenance || element == "installer-maintenance.exe";
        try {
            const std::string name = installer::ownedFileName(element);
            if (!element.is_string() || name != element.get<std::string>() ||
                !obeysNameRules(name)) {
                std::abort();
            }
        } catch (const std::invalid_argument&) {
        }
    }
    if (listsMaintenance != record.listsMaintenanceProgram) {
        std::abort();
    }
    return 0;
}
