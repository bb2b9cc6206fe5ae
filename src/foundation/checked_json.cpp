#include "foundation/checked_json.h"

#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

namespace installer {

namespace {

using json = nlohmann::json;

// Builds the document from the parser's events while enforcing the depth limit and refusing
// repeated keys. The library's parse-callback interface reports the same events, but its
// document builder rescans the enclosing container after every closed object, which makes a
// 1 MiB text of many small sibling objects take minutes; the event handler keeps the same checks
// in linear time.
class CheckedDocumentBuilder {
  public:
    CheckedDocumentBuilder(json& root, int maxDepth, const std::function<void(JsonRefusal)>& refuse)
        : builder_(root, true), maxDepth_(maxDepth), refuse_(refuse) {}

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
            refuse(JsonRefusal::RepeatedKey);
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
        if (open_ > maxDepth_) {
            refuse(JsonRefusal::NestedTooDeeply);
        }
    }

    [[noreturn]] void refuse(JsonRefusal reason) const {
        refuse_(reason);
        // A refusal that returned would let the document through.
        throw std::logic_error("a JSON refusal must throw");
    }

    nlohmann::detail::json_sax_dom_parser<json> builder_;
    int maxDepth_;
    const std::function<void(JsonRefusal)>& refuse_;
    int open_ = 0;  // arrays and objects currently open around the next event
    std::vector<std::unordered_set<std::string>> keySets_;
};

}  // namespace

json parseCheckedJson(std::string_view text, int maxDepth,
                      const std::function<void(JsonRefusal)>& refuse) {
    json root;
    CheckedDocumentBuilder builder(root, maxDepth, refuse);
    // Strict: comments are refused, and so is any byte-order mark other than UTF-8's.
    json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true, false);
    return root;
}

}  // namespace installer
