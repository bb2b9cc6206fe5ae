/*
 * Tests readRecoveryJournal, which takes the journal text and the identity of the target and gives
 * back the old version, or no value when "old" is null. Good journals are checked by their result,
 * bad ones by the std::invalid_argument they must raise.
 */
#include "preflight/recovery_journal.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace installer {
namespace {

// The same path in two spellings that must change together: kIdentity is the plain string,
// kIdentityJson its JSON literal, with quotes and each backslash doubled once more.
constexpr const char* kIdentity = "d:\\apps\\vantrell企业版";
constexpr const char* kIdentityJson = "\"d:\\\\apps\\\\vantrell企业版\"";

// Pastes its arguments in as raw JSON, so a case can give a field the wrong type: 1 becomes a
// number, "1" with its quotes a string.
std::string journal(const std::string& schema, const std::string& target, const std::string& old) {
    return "{\"schema\":" + schema + ",\"target\":" + target + ",\"old\":" + old + "}";
}

TEST(RecoveryJournal, GivesThePreviousVersionAndIgnoresOtherFields) {
    EXPECT_EQ(readRecoveryJournal(journal("1", kIdentityJson, "null"), kIdentity), std::nullopt);
    EXPECT_EQ(
        readRecoveryJournal(journal("1", kIdentityJson, "{\"version\":\"1.2.0\"}"), kIdentity),
        "1.2.0");
    // Unknown keys at both levels and another key order must not change the result.
    EXPECT_EQ(readRecoveryJournal("{\"steps\":[{\"a\":1}],\"old\":{\"version\":\"0.9.1\","
                                  "\"files\":[]},\"target\":" +
                                      std::string(kIdentityJson) + ",\"schema\":1,\"x\":null}",
                                  kIdentity),
              "0.9.1");
}

TEST(RecoveryJournal, RefusesWhatDoesNotDescribeThisTarget) {
    // A null "old" is valid and means no previous version, but leaving the key out is refused.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"other target", journal("1", "\"d:\\\\apps\\\\other\"", "null")},
        {"target in other case", journal("1", "\"D:\\\\Apps\\\\Vantrell企业版\"", "null")},
        {"target not a string", journal("1", "1", "null")},
        {"schema 2", journal("2", kIdentityJson, "null")},
        {"schema 1.5", journal("1.5", kIdentityJson, "null")},
        {"schema as text", journal("\"1\"", kIdentityJson, "null")},
        {"old a string", journal("1", kIdentityJson, "\"1.2.0\"")},
        {"old without version", journal("1", kIdentityJson, "{}")},
        {"old version null", journal("1", kIdentityJson, "{\"version\":null}")},
        {"old missing", "{\"schema\":1,\"target\":" + std::string(kIdentityJson) + "}"},
        {"schema missing", "{\"target\":" + std::string(kIdentityJson) + ",\"old\":null}"},
        {"array", "[]"},
        {"empty", ""},
        {"trailing bytes", journal("1", kIdentityJson, "null") + "}"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(readRecoveryJournal(text, kIdentity), std::invalid_argument);
    }
}

}  // namespace
}  // namespace installer
