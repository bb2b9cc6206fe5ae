// The diagnostics text the help dialog shows and the error report holds.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/diagnostics.h"

namespace installer {
namespace {

// The host values are fixed here rather than read from the running system, so the last expected
// line is the same everywhere: the three fields joined by single spaces, windows x64 10.0.22631.
const HostPlatform kPlatform{"windows", "x64", "10.0.22631"};

// Leaves preflightResult unset, which is the state of a failure before any preflight finished. A
// test that wants the package line attaches a result afterwards.
StatusSnapshot failure(std::string code, std::wstring message) {
    StatusSnapshot snapshot;
    snapshot.phase = InstallPhase::Error;
    snapshot.code = std::move(code);
    snapshot.message = std::move(message);
    return snapshot;
}

TEST(DiagnosticsText, LinesFollowTheFailureTheResultAndTheFontNotice) {
    auto result = std::make_shared<PreflightResult>();
    result->version = "1.2.3";
    StatusSnapshot afterPreflight = failure("space-insufficient", L"磁盘空间不足。");
    afterPreflight.preflightResult = result;
    const StatusSnapshot beforePreflight = failure("manifest-fetch", L"无法获取版本清单。");
    const std::wstring notice = L"系统未能注册内嵌字体，已使用系统字体。";

    struct Case {
        const char* label;
        StatusSnapshot snapshot;
        std::wstring fontNotice;
        std::wstring expected;
    };
    // The package line depends on the preflight result and the notice line on a non-empty font
    // notice, so the rows cover all four combinations. An absent part must take its line break
    // with it, or a blank line would appear before the platform.
    const std::vector<Case> cases = {
        {"four lines after a preflight", afterPreflight, L"",
         L"小安装器 0.4.0  ·  错误 space-insufficient\n磁盘空间不足。\n完整包 1.2.3\n"
         L"windows x64 10.0.22631"},
        {"five lines with a font notice", afterPreflight, notice,
         L"小安装器 0.4.0  ·  错误 space-insufficient\n磁盘空间不足。\n完整包 1.2.3\n" + notice +
             L"\nwindows x64 10.0.22631"},
        {"no package line without a preflight result", beforePreflight, L"",
         L"小安装器 0.4.0  ·  错误 manifest-fetch\n无法获取版本清单。\nwindows x64 10.0.22631"},
        {"font notice without a result", beforePreflight, notice,
         L"小安装器 0.4.0  ·  错误 manifest-fetch\n无法获取版本清单。\n" + notice +
             L"\nwindows x64 10.0.22631"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(diagnosticsText(row.snapshot, row.fontNotice, kPlatform), row.expected);
    }
}

TEST(DiagnosticsText, TitleSeparatorIsAMiddleDotBetweenTwoSpaces) {
    const std::wstring text = diagnosticsText(failure("x", L"m"), L"", kPlatform);
    // The dot is written as an escape so that a lookalike character typed into both the source and
    // the other expectations would still be caught here.
    const std::wstring title = L"小安装器 0.4.0  \u00b7  错误 x\n";
    EXPECT_EQ(text.substr(0, title.size()), title);
}

TEST(DiagnosticsText, KeepsAnEmptyMessageLineAndConvertsUtf8Values) {
    auto result = std::make_shared<PreflightResult>();
    result->version = "2.0.0";
    StatusSnapshot snapshot = failure("cancelled", L"");
    snapshot.phase = InstallPhase::Cancelled;
    snapshot.preflightResult = result;
    const HostPlatform platform{"windows", "x64", "10.0.17763"};
    // The empty message still ends its own line, hence two breaks in a row after the code.
    EXPECT_EQ(diagnosticsText(snapshot, L"", platform),
              L"小安装器 0.4.0  ·  错误 cancelled\n\n完整包 2.0.0\nwindows x64 10.0.17763");
}

}  // namespace
}  // namespace installer
