/*
 * Tests how readInstallerDiagnostics picks up the log that a failed package run leaves. The
 * fixture builds a log directory in a temporary Wine prefix and notes a start time, and each test
 * then writes latest.ini and reads it back for one product, directory, version and start. The log
 * has to be written after the start time is taken, because an older log counts as left over from
 * an earlier run. Two tests show the log being accepted, and the table test changes an accepted
 * log in one respect per case and expects no diagnostics.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/install_directory_lock.h"
#include "foundation/sha256.h"
#include "install/installer_diagnostics.h"
#include "platform/file_times.h"
#include "support/unprivileged_child.h"
#include "support/wine_prefix_fixture.h"

namespace installer {
namespace {

using test_support::WinePrefixFixture;

// Serves as both user and group id. The cases that use it run only as root, so this id always
// differs from the reader's.
constexpr unsigned kAnotherUser = 1000;

// The log of a failed package run in a throwaway prefix whose program-data folder is
// C:\ProgramData.
class InstallerDiagnosticsLog : public ::testing::Test {
  public:
    // The members are public because the case lambdas reach them through a plain
    // InstallerDiagnosticsLog reference, which protected access would not allow from a TEST_F
    // body.
    void SetUp() override {
        prefix_.writeSystemRegistry(WinePrefixFixture::kWindows10);
        installDirectory_ = prefix_.driveC() / "Apps" / "Vantrell";
        logDirectory_ = prefix_.driveC() / "ProgramData" / "kestrin-vantrell-installer-logs";
        std::filesystem::create_directories(logDirectory_);
        // create_directories obeys the umask, and 0002 would leave the directory at 0775. The
        // explicit mode gives every test the same directory that only its owner can write.
        chmod(logDirectory_.c_str(), 0755);
        // The log names its target by the SHA-256 of the directory's identity, not by its path, so
        // a test has to derive the value the same way to match.
        target_ = sha256Hex(directoryIdentity(installDirectory_));
        start_ = platform::currentFileTime();
    }
    // The defaults give a log that is accepted when target and version match. The stream is a
    // temporary that closes at the end of the statement, so the file is complete before a caller
    // changes its mode, times or links.
    void writeLog(const std::string& target, const std::string& version,
                  const std::string& code = "recovery-failed") {
        std::ofstream(logDirectory_ / "latest.ini")
            << "[Error]\nTarget=" << target << "\nVersion=" << version << "\nCode=" << code
            << "\nMessage=恢复失败。\n";
    }
    std::filesystem::path log() const { return logDirectory_ / "latest.ini"; }
    // The version is fixed here and start_ is read at the time of the call, so a test varies the
    // log or start_, not the arguments.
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
    // The log's own message comes first, then the log's location as a Windows path, not the host
    // path it was read from.
    EXPECT_EQ(diagnostics->message,
              "恢复失败。 诊断日志：C:\\ProgramData\\kestrin-vantrell-installer-logs\\latest.ini");
}

TEST_F(InstallerDiagnosticsLog, AnOrdinaryUsersOwnPrefixLogIsTaken) {
    // Wine runs a prefix for its owner, who is its administrator: the log directory the package
    // made there is theirs, not root's.
    writeLog(target_, "2.4.1");
    // An ordinary user already owns the prefix just made, so reading it directly covers the case.
    // Root has to hand the prefix over first.
    if (geteuid() != 0) {
        EXPECT_TRUE(read());
        return;
    }
    // The iterator yields what lies below the prefix but not the prefix itself, which is why that
    // gets its own call afterwards. lchown changes a link itself, since a prefix can hold links
    // that lead outside it.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(prefix_.prefix())) {
        ASSERT_EQ(lchown(entry.path().c_str(), test_support::kUnprivilegedId,
                         test_support::kUnprivilegedId),
                  0);
    }
    ASSERT_EQ(lchown(prefix_.prefix().c_str(), test_support::kUnprivilegedId,
                     test_support::kUnprivilegedId),
              0);
    // The result comes back as text, so missing diagnostics show up as "(none)" in the comparison.
    const std::string code = test_support::runAsUnprivilegedUser([&] {
        const auto diagnostics = read();
        return diagnostics ? diagnostics->code : std::string("(none)");
    });
    EXPECT_EQ(code, "recovery-failed");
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
             // The log was written just after start_, so taking five seconds off its time puts it
             // before the start while its contents still match.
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
             // ASSERT_EQ leaves only this lambda. The failure is recorded, but the loop still goes
             // on to read the log.
             ASSERT_EQ(chown(t.logDirectory_.c_str(), kAnotherUser, kAnotherUser), 0);
         }},
        {"log owned by another user",
         [](auto& t) {
             t.writeLog(t.target_, "2.4.1");
             ASSERT_EQ(chown(t.log().c_str(), kAnotherUser, kAnotherUser), 0);
         }},
        {"log writable by others",
         [](auto& t) {
             t.writeLog(t.target_, "2.4.1");
             chmod(t.log().c_str(), 0666);
         }},
        {"log stamped in the year 2100",
         [](auto& t) {
             t.writeLog(t.target_, "2.4.1");
             // Sets access and modification time to 2100-01-01 UTC. Such a stamp is later than the
             // start, so a lower bound alone would accept it.
             const timespec times[2] = {{4102444800, 0}, {4102444800, 0}};
             ASSERT_EQ(utimensat(AT_FDCWD, t.log().c_str(), times, 0), 0);
         }},
        {"log larger than a package writes",
         [](auto& t) {
             t.writeLog(t.target_, "2.4.1");
             // Appends 65536 bytes after the complete entries, so the target, version and code
             // still match and only the size differs.
             std::ofstream(t.log(), std::ios::app) << std::string(64 * 1024, ';');
         }},
        {"log with a second hard link",
         [](auto& t) {
             t.writeLog(t.target_, "2.4.1");
             std::filesystem::create_hard_link(t.log(), t.logDirectory_ / "copy.ini");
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
             // Written through the link once it is in place, so the log is fresh and valid and the
             // linked directory is the only difference.
             t.writeLog(t.target_, "2.4.1");
         }},
        {"no log", [](auto&) {}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        // The skip goes by the words "another user" in the case's name, so a new case that needs
        // chown must contain them. "another target" and "another version" do not match and run for
        // everyone.
        if (geteuid() != 0 &&
            std::string_view(each.what).find("another user") != std::string_view::npos) {
            continue;  // only root can give a file away
        }
        // Starts each case from an empty folder. Otherwise an earlier case's 0777 mode, foreign
        // owner or link would still be there and could cause the refusal by itself.
        std::filesystem::remove_all(prefix_.driveC() / "ProgramData");
        std::filesystem::create_directories(logDirectory_);
        chmod(logDirectory_.c_str(), 0755);
        // Taken again for each case, so that the five second step back still lands before the
        // start however long the earlier cases took.
        start_ = platform::currentFileTime();
        each.arrange(*this);
        EXPECT_FALSE(read());
    }
}

}  // namespace
}  // namespace installer
