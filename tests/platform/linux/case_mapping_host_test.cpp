#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/case_mapping.h"

// Wide text is UTF-32 on the Linux host: a unit that is no code point cannot be mapped.
namespace installer::platform {
namespace {

TEST(CaseMappingTest, RefusesValuesThatAreNotCodePoints) {
    for (const wchar_t bad : {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0xDFFF),
                              static_cast<wchar_t>(0x110000), static_cast<wchar_t>(-1)}) {
        SCOPED_TRACE(static_cast<long>(bad));
        EXPECT_EQ(toLowerInvariant(std::wstring(L"A") + bad), std::nullopt);
    }
}

}  // namespace
}  // namespace installer::platform
