// The error report always holds the latest failure, and nothing else overwrites it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/diagnostics.h"
#include "app/error_report.h"
#include "support/unprivileged_child.h"

namespace installer {
namespace {

namespace fs = std::filesystem;

const HostPlatform kPlatform{"windows", "x64", "10.0.22631"};

class ErrorReport : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("error-report-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        dataDirectory_ = root_ / "local" / "VantrellInstaller";
        report_ = dataDirectory_ / "installer-error.txt";
    }
    void TearDown() override {
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root_);
    }

    void publish(const StatusSnapshot& snapshot, const std::wstring& fontNotice = L"") {
        writeErrorReport(snapshot, lastReportText_, fontNotice, kPlatform, dataDirectory_);
    }

    std::string reportBytes() const {
        std::ifstream stream(report_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(stream), {});
    }

    static StatusSnapshot snapshot(InstallPhase phase, std::string code, std::wstring message) {
        StatusSnapshot s;
        s.phase = phase;
        s.code = std::move(code);
        s.message = std::move(message);
        return s;
    }

    fs::path root_;
    fs::path dataDirectory_;
    fs::path report_;
    std::wstring lastReportText_;
};

TEST_F(ErrorReport, WritesTheDiagnosticsAsUtf8WithoutBomOrFinalBreak) {
    auto result = std::make_shared<PreflightResult>();
    result->version = "1.2.3";
    StatusSnapshot failure = snapshot(InstallPhase::Error, "space-insufficient", L"空间不足。");
    failure.preflightResult = result;
    publish(failure);  // the data directory and its parents do not exist yet

    EXPECT_EQ(reportBytes(),
              "小安装器 0.4.0  ·  错误 space-insufficient\n空间不足。\n完整包 1.2.3\n"
              "windows x64 10.0.22631");
    EXPECT_EQ(lastReportText_, diagnosticsText(failure, L"", kPlatform));
    // Only the report is left behind: the temporary file was committed over it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dataDirectory_), fs::directory_iterator()), 1);
}

TEST_F(ErrorReport, ALaterFailureReplacesTheReport) {
    publish(snapshot(InstallPhase::Error, "download-hash", L"校验失败。"));
    publish(snapshot(InstallPhase::Cancelled, "cancelled", L"已取消预检。"));
    EXPECT_EQ(reportBytes(),
              "小安装器 0.4.0  ·  错误 cancelled\n已取消预检。\nwindows x64 10.0.22631");
}

TEST_F(ErrorReport, OnlySnapshotsThatCarryAFailureAreReported) {
    const StatusSnapshot error = snapshot(InstallPhase::Error, "download-hash", L"校验失败。");
    publish(error);
    const std::string kept = reportBytes();
    ASSERT_FALSE(kept.empty());

    struct Case {
        const char* label;
        StatusSnapshot snapshot;
    };
    const Case cases[] = {
        // A retry keeps the failed code so that the retry handler can see it, but drops the
        // message; reporting it would replace the failure's text with an empty one.
        {"retry's Preparing with the failed code",
         snapshot(InstallPhase::Preparing, "download-hash", L"")},
        {"Error before its code is set", snapshot(InstallPhase::Error, "", L"另一条消息。")},
        {"success without a code", snapshot(InstallPhase::Success, "", L"")},
        {"Cancelled without a code", snapshot(InstallPhase::Cancelled, "", L"")},
        {"downloading", snapshot(InstallPhase::Downloading, "", L"")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        publish(row.snapshot);
        EXPECT_EQ(reportBytes(), kept);
        EXPECT_EQ(lastReportText_, diagnosticsText(error, L"", kPlatform));
    }
}

TEST_F(ErrorReport, AFailedLaunchAfterInstallingIsReported) {
    publish(snapshot(InstallPhase::Success, "launch-failed", L"文件已安装。应用未能启动。"));
    EXPECT_EQ(reportBytes(),
              "小安装器 0.4.0  ·  错误 launch-failed\n文件已安装。应用未能启动。\n"
              "windows x64 10.0.22631");
}

TEST_F(ErrorReport, TheSameFailureTwiceWritesOnce) {
    const StatusSnapshot failure = snapshot(InstallPhase::Error, "disk-write", L"写入失败。");
    publish(failure);
    ASSERT_TRUE(fs::exists(report_));
    fs::remove(report_);
    publish(failure);
    EXPECT_FALSE(fs::exists(report_)) << "an unchanged text is not written again";

    // A retry in between does not make the same failure new again.
    publish(snapshot(InstallPhase::Preparing, "disk-write", L""));
    publish(failure);
    EXPECT_FALSE(fs::exists(report_));

    // A different font notice is a different text.
    publish(failure, L"系统未能注册内嵌字体，已使用系统字体。");
    EXPECT_TRUE(fs::exists(report_));
}

TEST_F(ErrorReport, FailuresAreSilentAndTheTextIsStillTaken) {
    // The data directory cannot be created: a file stands where it should be.
    fs::create_directories(dataDirectory_.parent_path());
    std::ofstream(dataDirectory_) << "not a directory";
    const StatusSnapshot first = snapshot(InstallPhase::Error, "disk-write", L"写入失败。");
    EXPECT_NO_THROW(publish(first));
    EXPECT_EQ(lastReportText_, diagnosticsText(first, L"", kPlatform));

    // The directory exists but refuses new files: the old report stays intact.
    fs::remove(dataDirectory_);
    fs::create_directories(dataDirectory_);
    const StatusSnapshot second = snapshot(InstallPhase::Error, "download-hash", L"校验失败。");
    publish(second);
    const std::string kept = reportBytes();
    ASSERT_FALSE(kept.empty());
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the writer as a user who may not write here";
    }
    // An ordinary user may not add files to the root-owned directory (0755); the tree must be
    // reachable by that user.
    fs::permissions(root_, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    const StatusSnapshot third = snapshot(InstallPhase::Error, "cancelled", L"已取消。");
    const std::string outcome = test_support::runAsUnprivilegedUser([&] {
        try {
            publish(third);
        } catch (...) {
            return std::string("raised");
        }
        return lastReportText_ == diagnosticsText(third, L"", kPlatform) ? std::string("taken")
                                                                         : std::string("lost");
    });
    EXPECT_EQ(outcome, "taken");
    EXPECT_EQ(reportBytes(), kept);
    EXPECT_EQ(std::distance(fs::directory_iterator(dataDirectory_), fs::directory_iterator()), 1)
        << "no temporary file left behind";
}

}  // namespace
}  // namespace installer
