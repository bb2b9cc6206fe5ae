#include "foundation/compact_json.h"

namespace installer {

std::string compactJson(const nlohmann::json& value) {
    // The library's object type is an ordered map keyed by std::string, whose comparison is
    // byte-wise (unsigned), and its serializer already escapes exactly the required set with
    // lower-case hexadecimal digits; what matters here is no indentation, no ASCII escaping of
    // non-ASCII text and the strict handling of invalid UTF-8.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

}  // namespace installer
