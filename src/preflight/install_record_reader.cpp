#include "preflight/install_record_reader.h"

#include <stdexcept>
#include <unordered_set>

#include "install/package_names.h"

namespace installer {

namespace {

using json = nlohmann::json;

[[noreturn]] void refuse(const std::string& reason) {
    throw std::invalid_argument("install record: " + reason);
}

// Builds the document from the parser's events, refusing a repeated key within one object and a
// value inside more than kMaxInstallRecordDepth containers (the depth the library's parse
// callback reports: the top-level value at 0, a key inside its object). The library's callback
// builder would rescan the enclosing container after every closed object, which is quadratic on
// a record of many small objects; this handler does the same checks in linear time.
class CheckedRecordBuilder {
  public:
    explicit CheckedRecordBuilder(json& root) : builder_(root, true) {}

    bool null() {
        checkDepth();
        return builder_.null();
    }
    bool boolean(bool value) {
        checkDepth();
        return builder_.boolean(value);
    }
    bool number_integer(json::number_integer_t value) {
        checkDepth();
        return builder_.number_integer(value);
    }
    bool number_unsigned(json::number_unsigned_t value) {
        checkDepth();
        return builder_.number_unsigned(value);
    }
    bool number_float(json::number_float_t value, const json::string_t& text) {
        checkDepth();
        return builder_.number_float(value, text);
    }
    bool string(json::string_t& value) {
        checkDepth();
        return builder_.string(value);
    }
    bool binary(json::binary_t& value) {
        checkDepth();
        return builder_.binary(value);
    }
    bool start_object(std::size_t elements) {
        checkDepth();
        ++open_;
        keySets_.emplace_back();
        return builder_.start_object(elements);
    }
    bool key(json::string_t& name) {
        checkDepth();
        if (!keySets_.back().insert(name).second) {
            refuse("repeated key");
        }
        return builder_.key(name);
    }
    bool end_object() {
        --open_;
        keySets_.pop_back();
        return builder_.end_object();
    }
    bool start_array(std::size_t elements) {
        checkDepth();
        ++open_;
        return builder_.start_array(elements);
    }
    bool end_array() {
        --open_;
        return builder_.end_array();
    }
    template <typename Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
        return builder_.parse_error(position, token, error);
    }

  private:
    void checkDepth() const {
        if (open_ > kMaxInstallRecordDepth) {
            refuse("nested too deeply");
        }
    }

    nlohmann::detail::json_sax_dom_parser<json> builder_;
    int open_ = 0;  // arrays and objects currently open
    std::vector<std::unordered_set<std::string>> keySets_;
};

json parseRecord(std::string_view bytes) {
    json root;
    CheckedRecordBuilder builder(root);
    try {
        // Strict: no comments; a byte-order mark other than UTF-8's is refused.
        json::sax_parse(bytes.begin(), bytes.end(), &builder, json::input_format_t::json, true,
                        false);
    } catch (const json::exception& error) {
        refuse(error.what());
    }
    return root;
}

}  // namespace

InstallRecordDocument readInstallRecord(std::string_view bytes, std::string_view productId) {
    const json document = parseRecord(bytes);
    if (!document.is_object() || document.size() != 4) {
        refuse("not an object of four keys");
    }
    const auto schema = document.find("schema_version");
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
    if (name.find_first_of(std::string_view("\0\\:\r\n", 5)) != std::string::npos) {
        refuse("owned file with a forbidden character");
    }
    if (name.front() == '/') {
        refuse("absolute owned file");
    }
    if (name == kInstallRecordFileName) {
        refuse("the record lists itself");
    }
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
