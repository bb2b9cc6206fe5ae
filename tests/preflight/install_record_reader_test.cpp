/*
 * Feeds JSON texts to readInstallRecord and single JSON values to ownedFileName, and fixes what
 * each of them accepts. Most texts come from one helper that builds a valid record and lets a test
 * replace a single part, so that part alone decides the outcome. The two functions divide the
 * work: the reader judges the record as a whole, and the names in its list are judged one at a
 * time by ownedFileName.
 */
#include "preflight/install_record_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace installer {
namespace {

using ::testing::HasSubstr;

// The arguments are pasted in as raw JSON. A string therefore brings its own quotes, and a value
// of a wrong type can be put in any of the three places.
std::string recordWithOwnedFiles(const std::string& ownedFilesJson,
                                 const std::string& schemaJson = "1",
                                 const std::string& productJson = "\"kestrin-vantrell\"") {
    return "{\"owned_files\":" + ownedFilesJson + ",\"product\":" + productJson +
           ",\"schema_version\":" + schemaJson + ",\"version\":\"2.0.1\"}";
}

// Returns the message of a refusal, or an empty text when the record was accepted. Other exception
// types are not caught and fail the test.
std::string refusal(const std::string& bytes) {
    try {
        readInstallRecord(bytes, "kestrin-vantrell");
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return "";
}

TEST(InstallRecordReader, ReadsTheFieldsAndNoticesTheMaintenanceProgram) {
    const InstallRecordDocument plain = readInstallRecord(
        recordWithOwnedFiles("[\"Vantrell.exe\",\"lib/a.dll\"]"), "kestrin-vantrell");
    EXPECT_EQ(plain.version, "2.0.1");
    ASSERT_EQ(plain.ownedFiles.size(), 2u);
    EXPECT_EQ(plain.ownedFiles[1], "lib/a.dll");
    EXPECT_FALSE(plain.listsMaintenanceProgram);

    // Key order and whitespace are free; only the exact string names the maintenance program.
    const InstallRecordDocument maintained = readInstallRecord(
        " {\"version\":\"2.0.1\", \"schema_version\":1, \"product\":\"kestrin-vantrell\",\n"
        "  \"owned_files\":[\"INSTALLER-MAINTENANCE.EXE\",\"installer-maintenance.exe\"]} ",
        "kestrin-vantrell");
    EXPECT_TRUE(maintained.listsMaintenanceProgram);
    EXPECT_FALSE(readInstallRecord(recordWithOwnedFiles("[\"INSTALLER-MAINTENANCE.EXE\"]"),
                                   "kestrin-vantrell")
                     .listsMaintenanceProgram);
}

TEST(InstallRecordReader, DepthLimitCountsTheContainersAroundAValue) {
    // The value 1 sits inside the object, "owned_files" and 6 more arrays: 8 containers.
    EXPECT_EQ(refusal(recordWithOwnedFiles("[\"a\",[[[[[[1]]]]]]]")), "");
    EXPECT_THAT(refusal(recordWithOwnedFiles("[\"a\",[[[[[[[1]]]]]]]]")), HasSubstr("deep"));
    // A container's start counts at the depth of the value it is, so an empty container is
    // refused one level further in.
    EXPECT_EQ(refusal(recordWithOwnedFiles("[\"a\",[[[[[[[]]]]]]]]")), "");
    // Eight arrays follow "a". The innermost stands inside the object, the owned_files array and
    // the seven around it, which makes nine.
    EXPECT_THAT(refusal(recordWithOwnedFiles("[\"a\",[[[[[[[[]]]]]]]]]")), HasSubstr("deep"));
}

TEST(InstallRecordReader, RefusesRepeatedKeysInAnyObject) {
    // The extra key goes in right after the opening brace, ahead of the real product. A parser
    // that lets the last value win would see a correct record, so the repetition itself has to be
    // noticed.
    EXPECT_THAT(refusal(recordWithOwnedFiles("[\"a\"]").insert(1, "\"product\":\"x\",")),
                HasSubstr("repeated"));
    EXPECT_THAT(refusal(recordWithOwnedFiles("[\"a\",{\"k\":1,\"k\":1}]")), HasSubstr("repeated"));
    // The same key in two sibling objects is not a repetition.
    EXPECT_EQ(refusal(recordWithOwnedFiles("[\"a\",{\"k\":1},{\"k\":1}]")), "");
}

TEST(InstallRecordReader, RefusesWrongStructure) {
    // The fourth text lacks only the version. The schema must be the integer 1: 1.0 is refused
    // although it is numerically equal. A product name that merely starts with the right one is
    // refused, and nothing but white space may follow the closing brace.
    const std::vector<std::string> cases = {
        "",
        "[]",
        "{}",
        "{\"owned_files\":[\"a\"],\"product\":\"kestrin-vantrell\",\"schema_version\":1}",
        recordWithOwnedFiles("[]"),
        recordWithOwnedFiles("\"a\""),
        recordWithOwnedFiles("[\"a\"]", "2"),
        recordWithOwnedFiles("[\"a\"]", "-1"),
        recordWithOwnedFiles("[\"a\"]", "1.0"),
        recordWithOwnedFiles("[\"a\"]", "true"),
        recordWithOwnedFiles("[\"a\"]", "1", "\"kestrin-vantrell-installer-test\""),
        recordWithOwnedFiles("[\"a\"]", "1", "null"),
        recordWithOwnedFiles("[\"a\"]") + "x",
        recordWithOwnedFiles("[\"a\"]") + "/* comment */",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_NE(refusal(text), "");
    }
}

TEST(InstallRecordReader, OwnedFileNameRules) {
    // Names are relative and use forward slashes. Dots are refused only as a whole segment, so
    // "a..b" is fine. The NUL row gives its length, 3, to keep what follows the NUL. The install
    // record may not list itself.
    const std::vector<std::pair<nlohmann::json, bool>> cases = {
        {"Vantrell.exe", true},
        {"bin/x64/app.dll", true},
        {".hidden/a..b", true},
        {"资源/图片.png", true},
        {"", false},
        {std::string("a\0b", 3), false},
        {"a\\b.dll", false},
        {"C:x.dll", false},
        {"a\r", false},
        {"a\nb", false},
        {"/abs", false},
        {"a/", false},
        {"a//b", false},
        {"./a", false},
        {"a/./b", false},
        {"../a", false},
        {"a/..", false},
        {".kestrin-vantrell-install.json", false},
        {nullptr, false},
        {7, false},
        {nlohmann::json::array({"a"}), false},
    };
    for (const auto& [element, valid] : cases) {
        // dump() writes control characters as escapes, so the trace shows them.
        SCOPED_TRACE(element.dump());
        if (valid) {
            EXPECT_EQ(ownedFileName(element), element.get<std::string>());
        } else {
            EXPECT_THROW(ownedFileName(element), std::invalid_argument);
        }
    }
}

}  // namespace
}  // namespace installer
