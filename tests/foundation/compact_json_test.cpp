/*
 * Pins the exact text compactJson produces: members ordered by the bytes of their keys, no
 * whitespace, and escapes only where JSON demands them. Whole strings are compared, so one extra
 * space or escape fails a test. Text that is not valid UTF-8 must raise an error instead of being
 * repaired.
 */
#include "foundation/compact_json.h"

#include <gtest/gtest.h>

#include <string>

namespace installer {
namespace {

TEST(CompactJsonTest, SortsMembersBytewiseWithoutWhitespace) {
    nlohmann::json value;
    value["version"] = "1.3.0";
    value["Zeta"] = 1;
    value["owned_files"] = nlohmann::json::array({"Vantrell.exe", "a/b c.dll"});
    value["\xc3\xa9"] = true;  // a non-ASCII key sorts after every ASCII one
    // 2^53 - 1 must come out as plain digits, with no exponent or rounding.
    value["bytes"] = 9007199254740991ULL;
    EXPECT_EQ(compactJson(value),
              "{\"Zeta\":1,\"bytes\":9007199254740991,\"owned_files\":[\"Vantrell.exe\","
              "\"a/b c.dll\"],\"version\":\"1.3.0\",\"\xc3\xa9\":true}");
}

TEST(CompactJsonTest, EscapesOnlyWhatJsonRequires) {
    struct Row {
        std::string text;
        std::string written;
    };
    const Row rows[] = {
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
        {std::string(1, '\0'), "\"\\u0000\""},
        {"/path/", "\"/path/\""},
        {"\x7f", "\"\x7f\""},
        {"Vantrell企业版", "\"Vantrell企业版\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.written);
        EXPECT_EQ(compactJson(nlohmann::json(row.text)), row.written);
    }
    EXPECT_EQ(compactJson(nlohmann::json(std::string("\x1b"))), "\"\\u001b\"");
}

TEST(CompactJsonTest, RefusesInvalidUtf8) {
    // In order: a byte that can't occur in UTF-8, a sequence cut short, an encoded surrogate, and
    // an overlong slash. Building the json value does not check the text; the error comes when it
    // is written.
    for (const char* text : {"\xff", "a\xc3", "\xed\xa0\x80", "\xc0\xaf"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(compactJson(nlohmann::json(std::string(text))), nlohmann::json::type_error);
    }
}

}  // namespace
}  // namespace installer
