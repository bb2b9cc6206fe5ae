/*
 * Turns the bytes of an install record into a checked structure and judges its owned files one at
 * a time. readInstallRecord refuses repeated keys and deep nesting and tests the four keys, but
 * leaves the elements of owned_files unjudged, so a caller must pass them through ownedFileName
 * before using them as paths. Both report through refuse, so a fault surfaces as
 * std::invalid_argument.
 */
#include "preflight/install_record_reader.h"

#include <stdexcept>
#include <unordered_set>

#include "foundation/checked_json.h"
#include "foundation/package_names.h"

namespace installer {

namespace {

using json = nlohmann::json;

[[noreturn]] void refuse(const std::string& reason) {
    throw std::invalid_argument("install record: " + reason);
}

// The depth counts the containers around a value (the top-level value at 0, a key inside its
// object), as the library's parse callback reports it.
json parseRecord(std::string_view bytes) {
    try {
        // The refusal raised in this callback is no json::exception, so it passes the handler
        // below unchanged; the library's own errors are turned into the same type there.
        return parseCheckedJson(bytes, kMaxInstallRecordDepth, [](JsonRefusal reason) {
            refuse(reason == JsonRefusal::RepeatedKey ? "repeated key" : "nested too deeply");
        });
    } catch (const json::exception& error) {
        refuse(error.what());
    }
}

}  // namespace

InstallRecordDocument readInstallRecord(std::string_view bytes, std::string_view productId) {
    const json document = parseRecord(bytes);
    // Repeated keys are already refused, so a size of four plus the four lookups below proves that
    // no other key is present.
    if (!document.is_object() || document.size() != 4) {
        refuse("not an object of four keys");
    }
    const auto schema = document.find("schema_version");
    // The parser stores 1 as unsigned, -1 as signed and 1.0 as floating point, so the last two are
    // refused here.
    if (schema == document.end() || !schema->is_number_unsigned() ||
        schema->get<json::number_unsigned_t>() != 1) {
        refuse("schema_version is not 1");
    }
    const auto product = document.find("product");
    if (product == document.end() || !product->is_string() ||
        product->get_ref<const std::string&>() != productId) {
        refuse("another product");
    }
    const auto ownedFiles = document.find("owned_files");
    if (ownedFiles == document.end() || !ownedFiles->is_array() || ownedFiles->empty()) {
        refuse("owned_files is not a non-empty array");
    }
    const auto version = document.find("version");
    if (version == document.end() || !version->is_string()) {
        refuse("version is not a string");
    }

    InstallRecordDocument record;
    record.version = version->get<std::string>();
    record.ownedFiles = ownedFiles->get<std::vector<json>>();
    for (const json& element : record.ownedFiles) {
        // An element that is no string is skipped, since get_ref would raise on it; ownedFileName
        // refuses it later.
        if (element.is_string() &&
            element.get_ref<const std::string&>() == kMaintenanceProgramName) {
            record.listsMaintenanceProgram = true;
        }
    }
    return record;
}

std::string ownedFileName(const json& element) {
    if (!element.is_string()) {
        refuse("owned file is not a string");
    }
    const std::string& name = element.get_ref<const std::string&>();
    if (name.empty()) {
        refuse("empty owned file");
    }
    // The length is given because the list begins with NUL, which would otherwise end it at once.
    if (name.find_first_of(std::string_view("\0\\:\r\n", 5)) != std::string::npos) {
        refuse("owned file with a forbidden character");
    }
    if (name.front() == '/') {
        refuse("absolute owned file");
    }
    if (name == kInstallRecordFileName) {
        refuse("the record lists itself");
    }
    // Walks the components: "bin/app" yields "bin", then "app", and stops. "bin//app" and "bin/"
    // both produce an empty component and are refused.
    std::string_view rest = name;
    while (true) {
        const std::size_t slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        if (component.empty() || component == "." || component == "..") {
            refuse("owned file with an empty, . or .. component");
        }
        if (slash == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(slash + 1);
    }
    return name;
}

}  // namespace installer
