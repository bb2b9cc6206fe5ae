/*
 * Checks how a chosen install directory becomes the command line of an NSIS package, along with
 * the rules that confine the test product and limit member names. A typed path passes through
 * wideFromUtf8, checkInstallLocation and buildNsisArguments in that order, so a refusal may come
 * from the location rules or from the length budget. Both use the path-invalid code, and only the
 * message tells them apart.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "install/failure_expectations.h"
#include "install/package_contract.h"
#include "platform/unicode_text.h"
#include "preflight/install_location_rules.h"

namespace installer {
namespace {

using test_support::expectFailure;
using test_support::raisedBy;

constexpr char kProductOrContract[] = "安装包产品、版本或文件合同无效。";

// The package's arguments for a location typed as this UTF-8 text, checked as the preflight
// checks it.
std::wstring argumentsFor(const std::string& typed) {
    // Text that is not UTF-8 becomes an empty path here, so it reaches the location check like an
    // empty input and gets the same message.
    return buildNsisArguments(
        checkInstallLocation(platform::wideFromUtf8(typed).value_or(std::wstring()), "windows"));
}

std::wstring wide(const std::string& utf8) {
    return platform::wideFromUtf8(utf8).value();
}

// Repeats a whole string, since a character such as 企 takes three bytes and the fill constructor
// of std::string repeats only one.
std::string repeated(const std::string& unit, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += unit;
    }
    return text;
}

TEST(NsisArgumentsTest, SilentInstallWithTheDirectoryLastAndUnchanged) {
    // NSIS takes everything after /D= as the directory, so it must come last and stay unquoted
    // even with a space in it.
    EXPECT_EQ(argumentsFor("C:\\Program Files\\Vantrell企业版"),
              L"/S /D=C:\\Program Files\\Vantrell企业版");
    // Slashes, drive letter case and the trailing slash are passed on without being normalised.
    EXPECT_EQ(argumentsFor("d:/Apps/Vantrell/"), L"/S /D=d:/Apps/Vantrell/");
}

TEST(NsisArgumentsTest, LengthBudgetCountsUtf16CodeUnits) {
    const std::string drive = "C:\\";  // 3 units
    struct Case {
        const char* what;
        std::string directory;
        bool fits;
    };
    // The limit is 900 units for the directory itself, without the switches before it. 3 + 448 * 2
    // + 1 = 900 fits, while 3 + 449 * 2 = 901 does not, although that is only 452 characters.
    const Case cases[] = {
        {"900 ASCII units", drive + std::string(897, 'a'), true},
        {"901 ASCII units", drive + std::string(898, 'a'), false},
        // Three UTF-8 bytes, one UTF-16 unit each: the budget is not counted in bytes.
        {"900 units of CJK", drive + repeated("企", 897), true},
        {"901 units of CJK", drive + repeated("企", 898), false},
        // Outside the basic plane a character takes a surrogate pair.
        {"900 units with surrogate pairs", drive + repeated("\U0001D49C", 448) + "a", true},
        {"901 units with surrogate pairs", drive + repeated("\U0001D49C", 449), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fits) {
            EXPECT_EQ(argumentsFor(c.directory), L"/S /D=" + wide(c.directory));
        } else {
            expectFailure(raisedBy([&] { argumentsFor(c.directory); }), "path-invalid",
                          "安装目录超出 NSIS 参数长度预算。");
        }
    }
}

// The rules are applied when the location is checked, before any argument is built.
TEST(NsisArgumentsTest, InstallLocationRulesComeFirst) {
    struct Case {
        std::string directory;
        const char* message;
    };
    const Case cases[] = {
        {"Apps\\Vantrell", "请选择本地磁盘上的绝对目录，不能使用盘符根目录、UNC 或设备路径。"},
        {"C:\\", "请选择本地磁盘上的绝对目录，不能使用盘符根目录、UNC 或设备路径。"},
        {"C:\\Apps\\a|b", "安装目录含 Windows 不允许的字符。"},
        {"C:\\Apps\\con", "安装目录含无效或保留名称。"},
        {"", "请输入有效的绝对安装目录。"},
        {"C:\\Apps\\\xff\xfe", "请输入有效的绝对安装目录。"},  // not UTF-8
        // Over budget and invalid: the location rule is reported.
        {"C:\\" + std::string(1000, 'a') + "\\con", "安装目录含无效或保留名称。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        expectFailure(raisedBy([&] { argumentsFor(c.directory); }), "path-invalid", c.message);
    }
}

TEST(TestIsolationTest, TestProductStaysInsideItsIsolationDirectory) {
    const std::string test = "kestrin-vantrell-installer-test";
    struct Case {
        std::string product;
        std::filesystem::path directory;
        bool passes;
    };
    // The isolation directory must match one whole path component, letter case included. It may be
    // the install directory itself or a parent of it, and the real product is not bound by it.
    const Case cases[] = {
        {"kestrin-vantrell", "/prefix/drive_c/Apps/Vantrell", true},
        {test, "/prefix/drive_c/KestrinInstallerTest/Vantrell", true},
        {test, "/prefix/drive_c/Apps/KestrinInstallerTest", true},
        {test, "/prefix/drive_c/Apps/Vantrell", false},
        {test, "/prefix/drive_c/kestrininstallertest/Vantrell", false},
        {test, "/prefix/drive_c/KestrinInstallerTest2/Vantrell", false},
        {test, "/prefix/drive_c/Apps/KestrinInstallerTest.old", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product + " " + c.directory.string());
        if (c.passes) {
            EXPECT_NO_THROW(checkTestIsolation(c.product, c.directory));
        } else {
            expectFailure(raisedBy([&] { checkTestIsolation(c.product, c.directory); }),
                          "test-isolation",
                          "测试产品仅允许安装到 KestrinInstallerTest 隔离目录下。");
        }
    }

    // The directory here would suit the test product, so only the product name can be at fault; it
    // must match exactly, down to case and a trailing space.
    for (const std::string product : {"", "Kestrin-Vantrell", "kestrin-vantrell-installer-test "}) {
        SCOPED_TRACE(product);
        expectFailure(raisedBy([&] {
                          checkTestIsolation(product, "/prefix/drive_c/KestrinInstallerTest/x");
                      }),
                      "install-contract", kProductOrContract);
    }
}

TEST(MemberNameTest, RuleOutsideTheParserUsesTheProductMessage) {
    for (const std::string name : {"Vantrell.exe", "lib/a b.dll", "数据/x", ".hidden"}) {
        SCOPED_TRACE(name);
        EXPECT_NO_THROW(checkMemberName(name));
    }
    // The explicit vector is needed because the list mixes literals with a std::string. The
    // superscript in lpt¹ counts as a port digit on Windows, so that name is reserved too.
    for (const std::string& name : std::vector<std::string>{
             "", "a/./b", "a//b", "a/b.", "nul.txt", "lib/lpt¹.log", "a?", "a|b", "a\"b", "a<b",
             "a>b", "a\rb", "a\nb", std::string(701, 'a')}) {
        SCOPED_TRACE(name);
        expectFailure(raisedBy([&] { checkMemberName(name); }), "install-contract",
                      kProductOrContract);
    }
    EXPECT_NO_THROW(checkMemberName(std::string(700, 'a')));
}

}  // namespace
}  // namespace installer
