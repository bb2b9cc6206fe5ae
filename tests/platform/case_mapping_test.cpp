#include "platform/case_mapping.h"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>

#include "platform/support/wine_host.h"
#include "platform/unicode_text.h"

namespace installer::platform {
namespace {

struct LowerCaseCase {
    std::wstring text;
    std::wstring expected;
};

const LowerCaseCase kCases[] = {
    {L"C:\\Program Files\\VANTRELL", L"c:\\program files\\vantrell"},
    {L"D:\\ÄÖÜ\\Straße", L"d:\\äöü\\straße"},
    {L"C:\\Vantrell企业版\\数据", L"c:\\vantrell企业版\\数据"},  // CJK has no case
    {L"ΣΑΣ", L"σασ"},                // simple mapping: no final-sigma context
    {L"I", L"i"},                    // the same on every machine, Turkish locale or not
    {L"\U00010400", L"\U00010428"},  // outside the basic plane (Deseret)
    {L"", L""},
};

void expectInvariantLowerCase() {
    for (const auto& row : kCases) {
        SCOPED_TRACE(utf8FromWide(row.text).value());
        const auto lowered = toLowerInvariant(row.text);
        ASSERT_TRUE(lowered);
        EXPECT_EQ(*lowered, row.expected);
    }
}

TEST(CaseMappingTest, LowerCasesPerCodePoint) {
    expectInvariantLowerCase();
}

TEST(CaseMappingTest, IgnoresTheProcessLocale) {
    // The plain C locale knows no letter outside ASCII; a Turkish locale, when installed, maps
    // "I" to a dotless i. Neither may change the result.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "tr_TR.UTF-8", "tr_TR.ISO-8859-9"}) {
        if (std::setlocale(LC_ALL, locale) == nullptr) {
            continue;
        }
        SCOPED_TRACE(locale);
        expectInvariantLowerCase();
    }
    std::setlocale(LC_ALL, saved.c_str());
}

// The dotted capital I has the plain i as its simple lower-case form.
TEST(CaseMappingTest, TheDottedCapitalIBecomesAPlainI) {
    if (test_support::runsOnWine()) {
        GTEST_SKIP() << "Wine's LCMapStringEx gives U+0130 no lower-case form";
    }
    EXPECT_EQ(toLowerInvariant(L"\u0130I"), L"ii");
}

}  // namespace
}  // namespace installer::platform
