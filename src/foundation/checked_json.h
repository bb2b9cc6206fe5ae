#pragma once

#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace installer {

// Why a checked parse refused a document that is otherwise valid JSON.
enum class JsonRefusal { NestedTooDeeply, RepeatedKey };

// Parses `text` as one strict JSON value (no comments, nothing after the value; a UTF-8
// byte-order mark is skipped) while refusing a value inside more than `maxDepth` open arrays and
// objects (the top-level value's own start is at depth 0, a key counts as inside its object) and
// a key repeated within one object (compared byte for byte). `refuse` is called with the reason
// and must throw; the parse ends with its exception. Syntax errors and invalid UTF-8 raise
// nlohmann::json::parse_error. Linear in the size of the text. Pure; any thread.
nlohmann::json parseCheckedJson(std::string_view text, int maxDepth,
                                const std::function<void(JsonRefusal)>& refuse);

}  // namespace installer
