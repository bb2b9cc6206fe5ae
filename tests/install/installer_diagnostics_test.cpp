#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>

#include "foundation/install_directory_lock.h"
#include "foundation/sha256.h"
#include "install/installer_diagnostics.h"
#include "platform/file_times.h"
#include "support/wine_prefix_fixture.h"

namespace installer {
namespace {

using test_support::WinePrefixFixture;

// The log of a failed package run in a throwaway prefix whose program-data folder is
// C:\ProgramData.
class InstallerDiagnosticsLog : public ::testing::Test {
  public:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "a protected (root-owned) log directory can only be made as root";
        }
        prefix_.writeSystemRegistry(WinePrefixFixture::kWindows10);
        installDirectory_ = prefix_.driveC() / "Apps" / "Vantrell";
        logDirectory_ = prefix_.driveC() / "ProgramData" / "kestrin-vantrell-installer-logs";
        std::filesystem::create_directories(logDirectory_);
        chmod(logDirectory_.c_str(), 0755);
        target_ = sha256Hex(directoryIdentity(installDirectory_));
        start_ = platform::currentFileTime();
    }
    void writeLog(const std::string& target, const std::string& version,
                  const std::string& code = "recovery-failed") {
        std::ofstream(logDirectory_ / "latest.ini")
            << "[Error]\nTarget=" << target << "\nVersion=" << version << "\nCode=" << code
            << "\nMessage=恢复失败。\n";
    }
    std::optional<InstallerDiagnostics> read() {
        return readInstallerDiagnostics("kestrin-vantrell", installDirectory_, "2.4.1", start_);
    }

  public:
    WinePrefixFixture prefix_;
    std::filesystem::path installDirectory_, logDirectory_;
    std::string target_;
    std::uint64_t start_ = 0;
};

TEST_F(InstallerDiagnosticsLog, LogOfThisTargetAndVersionIsTaken) {
    writeLog(target_, "2.4.1");
    const auto diagnostics = read();
    ASSERT_TRUE(diagnostics);
    EXPECT_EQ(diagnostics->code, "recovery-failed");
    EXPECT_EQ(diagnostics->message,
              "恢复失败。 诊断日志：C:\\ProgramData\\kestrin-vantrell-installer-logs\\latest.ini");
}

TEST_F(InstallerDiagnosticsLog, UntrustedOrForeignLogIsIgnored) {
    struct Case {
        const char* what;
        std::function<void(InstallerDiagnosticsLog&)> arrange;
    };
    const Case cases[] = {
        {"another target",
         [](auto& t) {
             t.writeLog(sha256Hex(directoryIdentity(t.prefix_.driveC() / "Other")), "2.4.1");
         }},
        {"another version", [](auto& t) { t.writeLog(t.target_, "2.4.0"); }},
        {"no code", [](auto& t) { t.writeLog(t.target_, "2.4.1", ""); }},
        {"written before the start",
         [](auto& t) {
             t.writeLog(t.target_, "2.4.1");
             std::filesystem::last_write_time(
                 t.logDirectory_ / "latest.ini",
                 std::filesystem::last_write_time(t.logDirectory_ / "latest.ini") -
                     std::chrono::seconds(5));
         }},
        {"directory writable by others",
         [](auto& t) {
             t.writeLog(t.target_, "2.4.1");
             chmod(t.logDirectory_.c_str(), 0777);
         }},
        {"directory owned by another user",
         [](auto& t) {
             t.writeLog(t.target_, "2.4.1");
             ASSERT_EQ(chown(t.logDirectory_.c_str(), 65534, 65534), 0);
         }},
        {"log is a link",
         [](auto& t) {
             t.writeLog(t.target_, "2.4.1");
             std::filesystem::rename(t.logDirectory_ / "latest.ini", t.logDirectory_ / "real.ini");
             std::filesystem::create_symlink("real.ini", t.logDirectory_ / "latest.ini");
         }},
        {"log directory is a link",
         [](auto& t) {
             const auto real = t.prefix_.driveC() / "ProgramData" / "real-logs";
             std::filesystem::rename(t.logDirectory_, real);
             std::filesystem::create_directory_symlink(real, t.logDirectory_);
             t.writeLog(t.target_, "2.4.1");
         }},
        {"no log", [](auto&) {}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        std::filesystem::remove_all(prefix_.driveC() / "ProgramData");
        std::filesystem::create_directories(logDirectory_);
        chmod(logDirectory_.c_str(), 0755);
        start_ = platform::currentFileTime();
        each.arrange(*this);
        EXPECT_FALSE(read());
    }
}

}  // namespace
}  // namespace installer
