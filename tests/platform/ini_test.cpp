/*
 * Checks the lookup of a key in ini text by Windows' rules, both from a file and from bytes
 * already in memory. Each test writes raw bytes to its own file in the temporary directory, reads
 * values back through the fixture's helpers, and teardown deletes the file. The lookup returns
 * plain text with no separate error, so a missing file, section or key is expected to look the
 * same as an empty value.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/ini.h"

namespace installer::platform {
namespace {

class IniFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test's name in the path keeps tests of this fixture apart when they run in parallel
        // processes.
        path_ =
            std::filesystem::temp_directory_path() /
            ("vantrell-ini-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini");
    }
    // Removing a file that was never written is no error, so a test need not call write.
    void TearDown() override { std::filesystem::remove(path_); }

    void write(const std::string& bytes) {
        // Truncating lets one test write many times, and binary mode keeps the bytes exact. The
        // temporary stream closes at the end of the statement, so the bytes are in the file before
        // the next read.
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;
    }
    // The size includes room for a terminator, as a Windows buffer does: 2048 units hold at most
    // 2047 characters.
    std::wstring read(std::wstring_view section, std::wstring_view key, std::size_t units = 2048) {
        return readProfileString(path_, section, key, units);
    }

    std::filesystem::path path_;
};

// Windows' rules for eight-bit text, one case per row.
TEST_F(IniFile, ReadsValuesByTheWindowsRules) {
    struct Case {
        const char* text;
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* expected;
    };
    // Quotes are dropped only as a matching pair, so a lone opening quote stays in the value. The
    // line splits at its first equals sign, which is why a=b survives whole, and a key line
    // without one gives empty text.
    const Case cases[] = {
        {"[Error]\nCode=install-extract\n", L"Error", L"Code", L"install-extract"},
        {"[error]\r\ncode = x y \r\n", L"ERROR", L"Code", L"x y"},  // no case, CRLF, blanks
        {"  [Error]  \n\tCode\t=\tv\n", L"Error", L"Code", L"v"},   // indented lines
        {"[Error]\nCode=first\nCode=second\n", L"Error", L"Code", L"first"},
        {"[Error]\nCode=a\n[Error]\nMessage=b\n", L"Error", L"Message", L""},  // first section
        {"[Other]\nCode=a\n[Error]\nCode=b\n", L"Error", L"Code", L"b"},
        {"Code=outside\n[Error]\n", L"Error", L"Code", L""},  // before any section
        {"[Error]\nCode=\"quoted value\"\n", L"Error", L"Code", L"quoted value"},
        {"[Error]\nCode='x'\n", L"Error", L"Code", L"x"},
        {"[Error]\nCode=\"unbalanced\n", L"Error", L"Code", L"\"unbalanced"},
        {"[Error]\nCode=a=b\n", L"Error", L"Code", L"a=b"},
        {"[Error]\n;Code=commented\n", L"Error", L"Code", L""},
        {"[Error]\nCode\n", L"Error", L"Code", L""},
        {"\xEF\xBB\xBF[Error]\nCode=bom\n", L"Error", L"Code", L"bom"},
        {"[Error]\nCode=caf\xE9\n", L"Error", L"Code", L"caf\u00E9"},  // not UTF-8: per byte
        {"[Error]\nCode=v", L"Error", L"Code", L"v"},                  // no final line end
    };
    for (const auto& each : cases) {
        write(each.text);
        EXPECT_EQ(read(each.section, each.key), each.expected) << each.text;
    }
}

TEST_F(IniFile, ReadsUtf16LittleEndianWithByteOrderMark) {
    // U+1F600 takes two UTF-16 units, D83D and DE00, which the reader has to join into one
    // character where wide text is UTF-32.
    const std::u16string text = u"[Error]\r\nMessage=\u5B89\u88C5\U0001F600\r\n";
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : text) {
        // Little endian puts the low byte first: 5B89 is written as 89 5B.
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    write(bytes);
    EXPECT_EQ(read(L"error", L"MESSAGE"), L"\u5B89\u88C5\U0001F600");
}

TEST_F(IniFile, KeepsAtMostOneUnitLessThanTheBuffer) {
    write("[Error]\nMessage=" + std::string(3000, 'm') + "\n");
    EXPECT_EQ(read(L"Error", L"Message"), std::wstring(2047, L'm'));
    // Four units leave three characters beside the terminator, and one unit leaves none.
    EXPECT_EQ(read(L"Error", L"Message", 4), L"mmm");
    EXPECT_EQ(read(L"Error", L"Message", 1), L"");
}

// Bytes already read follow the same rules as the file they came from.
TEST_F(IniFile, TextAlreadyReadGivesWhatTheFileGives) {
    const std::string bytes = "[Other]\nCode=a\n[error]\r\n code = \"x y\" \r\nCode=z\n";
    write(bytes);
    // The value is x y, so 2048 units hold it whole, 3 cut it short and 1 leaves no room. Both
    // routes must cut it alike.
    for (const std::size_t units : {std::size_t{2048}, std::size_t{3}, std::size_t{1}}) {
        SCOPED_TRACE(units);
        EXPECT_EQ(profileStringFromText(bytes, L"Error", L"CODE", units),
                  read(L"Error", L"CODE", units));
    }
    EXPECT_EQ(profileStringFromText(bytes, L"Error", L"Code", 2048), L"x y");
    EXPECT_EQ(profileStringFromText("", L"Error", L"Code", 2048), L"");
}

TEST_F(IniFile, MissingFileSectionOrKeyGivesEmptyText) {
    // Nothing has been written yet, so this read meets a file that does not exist.
    EXPECT_EQ(read(L"Error", L"Code"), L"");
    write("[Error]\nCode=x\n");
    EXPECT_EQ(read(L"Other", L"Code"), L"");
    EXPECT_EQ(read(L"Error", L"Target"), L"");
}

}  // namespace
}  // namespace installer::platform
