#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <wx/string.h>

#include "foundation/sha256.h"
#include "foundation/status_model.h"
#include "install/install_service.h"
#include "install/package_signature.h"
#include "install/windows_backend.h"
#include "support/initialised_wine_prefix.h"
#include "support/link_swap_race.h"
#include "support/signed_fixtures.h"
#include "support/unprivileged_child.h"
#include "support/wx_event_pump.h"

namespace installer {
namespace {

namespace fs = std::filesystem;
using test_support::signedFixture;

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, so a
// missing "arguments.txt" shows up as a failed comparison and not as an exception.
std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The whole install stage with the real Windows backend in a wineboot-initialised prefix: a
// downloaded signed stand-in package installer (it exits with the code in "exit-code.txt" and
// records its command line in "arguments.txt"), and, as if it had installed it, a correct
// installation of version 1.4.0 whose entry program is the stand-in product.
class InstallServiceRun : public ::testing::Test {
  protected:
    // The order matters: the signed contract is read out of the maintenance program in the copied
    // tree, and the install record is derived from that contract, so the tree has to be in place
    // before either.
    InstallServiceRun() {
        const fs::path payloads = prefix_.driveC() / "cache" / "payload";
        fs::create_directories(payloads);
        installer_ = payloads / "VantrellSetup-1.4.0.exe";
        fs::copy_file(signedFixture("signed-package-installer.exe"), installer_);
        // These bytes supply both the digest and the size in the snapshot, so the payload matches
        // its description whatever the fixture file contains.
        const std::string bytes = contentsOf(installer_);

        fs::create_directories(directory());
        fs::copy(signedFixture("installed"), directory(), fs::copy_options::recursive);
        identity_ = {"kestrin-vantrell", test_support::signedFixturePublisherFingerprint(), {}};
        settings_.extraTrustedRoots = {test_support::signedFixtureRoot()};
        const PackageContract contract = readSignedContract(
            directory() / "installer-maintenance.exe", identity_, settings_.extraTrustedRoots);
        // The record is generated from the contract so that it matches byte for byte. The
        // temporary stream closes at the end of the statement, which puts the text on disk before
        // a test reads it.
        std::ofstream(directory() / ".kestrin-vantrell-install.json", std::ios::binary)
            << installRecordText(contract);

        auto snapshot = std::make_shared<PreflightResult>();
        snapshot->version = "1.4.0";
        snapshot->package.platform = "windows";
        snapshot->package.arch = "x64";
        snapshot->package.format = "nsis";
        snapshot->package.installed_bytes = 1000;
        snapshot->package.files = {{installer_.filename().string(), "installer",
                                    "https://artifacts.example/setup.exe", sha256Hex(bytes),
                                    bytes.size()}};
        snapshot->target.install_dir = directory();
        snapshot->target.cache_dir = prefix_.driveC() / "cache";
        snapshot->plan = "reinstall";
        download_ = std::make_shared<DownloadResult>(DownloadResult{snapshot, {installer_}});
    }

    fs::path directory() const { return prefix_.driveC() / "Apps" / "Vantrell"; }
    fs::path argumentsFile() const { return installer_.parent_path() / "arguments.txt"; }
    // Sets the code for the next run of the package installer. The stream truncates the file, so a
    // later call replaces the earlier code; call it before the run that should see it.
    void exitWith(std::uint32_t code) {
        std::ofstream(installer_.parent_path() / "exit-code.txt") << code;
    }

    // Each service gets its own backend and reports into the fixture's model and counters. It
    // holds a pointer to the model and callbacks that capture the fixture, so it must not outlive
    // the test; a local in the test body is destroyed before the fixture is.
    std::unique_ptr<InstallService> makeService(bool launchAfterInstall) {
        auto service = std::make_unique<InstallService>(
            &model_, makeWindowsBackend(identity_, settings_), launchAfterInstall);
        service->onStopped = [this] { ++finished_; };
        service->onLaunchConfirmed = [this] { ++confirmed_; };
        return service;
    }

    // Runs the service once and waits for its final outcome.
    void runToEnd(InstallService& service) {
        // Taking the count before the start lets the helper be used after an earlier run, whose
        // stop would otherwise satisfy the wait at once.
        const int before = finished_;
        service.start(download_);
        ASSERT_TRUE(service.running());
        // A failed ASSERT here only returns from this helper, so the expectations of the calling
        // test still run after a timeout and may report further failures.
        ASSERT_TRUE(pump_.runUntil([&] { return finished_ > before; }, std::chrono::minutes(3)));
        EXPECT_FALSE(service.running());
    }

    test_support::WxEventPump pump_;
    test_support::InitialisedWinePrefix prefix_;
    fs::path installer_;
    ProductIdentity identity_;
    WindowsBackendSettings settings_;
    std::shared_ptr<DownloadResult> download_;
    StatusModel model_;
    int finished_ = 0, confirmed_ = 0;
};

// One exit code that counts as success, with the two flags the status must then carry.
struct SuccessfulExit {
    std::uint32_t exitCode;
    bool cleanupDeferred, rebootRequired;
};

class InstallServiceSuccess : public InstallServiceRun,
                              public ::testing::WithParamInterface<SuccessfulExit> {};

// Follows a successful run through all its phases, with launching switched off, and checks the
// exact command line the package received.
TEST_P(InstallServiceSuccess, ExitCodeReachesItsSuccessFlags) {
    std::vector<InstallPhase> phases;
    model_.onChanged = [&] {
        // The model may announce several changes within one phase, so consecutive repeats are
        // collapsed: Verifying, Verifying, Authorizing is recorded as Verifying, Authorizing. A
        // phase that came back later would still be recorded again.
        if (phases.empty() || phases.back() != model_.current().phase) {
            phases.push_back(model_.current().phase);
        }
    };
    const auto service = makeService(false);
    exitWith(GetParam().exitCode);
    runToEnd(*service);
    const StatusSnapshot& result = model_.current();
    EXPECT_EQ(result.phase, InstallPhase::Success);
    EXPECT_EQ(result.code, "");
    EXPECT_EQ(result.cleanupDeferred, GetParam().cleanupDeferred);
    EXPECT_EQ(result.rebootRequired, GetParam().rebootRequired);
    // Compares pointers: the status must carry the very result that was passed to start(), not an
    // equal copy.
    EXPECT_EQ(result.downloadResult, download_);
    EXPECT_EQ(phases, (std::vector<InstallPhase>{InstallPhase::Verifying, InstallPhase::Authorizing,
                                                 InstallPhase::Installing, InstallPhase::Success}));
    EXPECT_EQ(finished_, 1);
    EXPECT_EQ(confirmed_, 0);
    // The program path is quoted but /D= is not, and it comes last: NSIS takes the rest of the
    // line after /D= as the directory and does not accept quotation marks there.
    EXPECT_EQ(contentsOf(argumentsFile()),
              "\"C:\\cache\\payload\\VantrellSetup-1.4.0.exe\" /S /D=C:\\Apps\\Vantrell\n");
}

// The two flags are independent: 0 sets neither, 3010 only the deferred cleanup and 3011 only the
// restart.
INSTANTIATE_TEST_SUITE_P(ExitCodes, InstallServiceSuccess,
                         ::testing::Values(SuccessfulExit{0, false, false},
                                           SuccessfulExit{3010, true, false},
                                           SuccessfulExit{3011, false, true}));

// Uses one service for two runs: exit code 61002 ends in a retryable error, and after the retry
// exit code 1 ends as a declined authorization, which is Cancelled and not Error.
TEST_F(InstallServiceRun, FailingAndDeclinedExitsAreReportedWithTheirCodes) {
    const auto service = makeService(true);
    exitWith(61002);
    runToEnd(*service);
    EXPECT_EQ(model_.current().phase, InstallPhase::Error);
    EXPECT_EQ(model_.current().code, "install-extract");
    EXPECT_EQ(model_.current().message,
              L"无法解包安装文件。请检查系统临时目录和安装盘的可用空间后重试。");
    EXPECT_TRUE(model_.current().retryable);

    exitWith(1);
    // retry() takes no argument, so the service works on the download it was given by start().
    service->retry();
    // The first run has already counted one stop, so the retry is over when the count reaches two.
    ASSERT_TRUE(pump_.runUntil([&] { return finished_ == 2; }, std::chrono::minutes(3)));
    EXPECT_EQ(model_.current().phase, InstallPhase::Cancelled);
    EXPECT_EQ(model_.current().code, "authorization-cancelled");
    EXPECT_TRUE(model_.current().retryable);
    // Launching was asked for, but neither run succeeded, so no launch may be confirmed.
    EXPECT_EQ(confirmed_, 0);
}

TEST_F(InstallServiceRun, CancelDuringVerificationStopsBeforeThePackageRuns) {
    const auto service = makeService(true);
    service->start(download_);
    // The request follows start() before this test has pumped any event, so it arrives at the very
    // beginning of the run.
    service->cancel();
    ASSERT_TRUE(pump_.runUntil([&] { return finished_ == 1; }, std::chrono::minutes(3)));
    EXPECT_EQ(model_.current().phase, InstallPhase::Cancelled);
    EXPECT_EQ(model_.current().code, "cancelled");
    EXPECT_FALSE(fs::exists(argumentsFile())) << "the package installer must not have run";
}

// Once the package is running, a cancel request must leave no trace: the run ends in Success with
// an empty code, as if nobody had asked.
TEST_F(InstallServiceRun, CancelWhileThePackageRunsIsRefused) {
    const auto service = makeService(false);
    bool cancelAsked = false;
    model_.onChanged = [&] {
        if (model_.current().phase == InstallPhase::Installing && !cancelAsked) {
            // Set before the call, so that a status change raised from within cancel() does not
            // ask a second time.
            cancelAsked = true;
            service->cancel();
        }
    };
    exitWith(0);
    runToEnd(*service);
    EXPECT_TRUE(cancelAsked);
    EXPECT_EQ(model_.current().phase, InstallPhase::Success);
    EXPECT_EQ(model_.current().code, "");
}

TEST_F(InstallServiceRun, LaunchEndsWhenTheProductShowsItsWindow) {
    // This file is not among the owned files, so adding it after the record was written does not
    // make the verification fail.
    std::ofstream(directory() / "behaviour.txt") << "window 0";
    const auto service = makeService(true);
    exitWith(0);
    runToEnd(*service);
    EXPECT_EQ(model_.current().phase, InstallPhase::Success);
    EXPECT_EQ(model_.current().code, "") << wxString(model_.current().message).utf8_string();
    // onStopped and onLaunchConfirmed are separate signals; with launching switched on, a
    // successful run must give the second one exactly once.
    EXPECT_EQ(confirmed_, 1);
}

// The entry program is checked once more right before it starts, with the installed files'
// holds and the secure-path rule: a directory above it that another user has meanwhile been
// given the means to change keeps it from starting, and so does a held file changed since the
// verification (the installation is then verified again and fails on the changed file).
TEST_F(InstallServiceRun, LaunchChecksTheEntryProgramAgainRightBeforeItStarts) {
    std::ofstream(directory() / "behaviour.txt") << "window 0";
    const auto backend = makeWindowsBackend(identity_, settings_);
    // The launch relies on the holds taken here, so the verification has to come first and on the
    // same backend object.
    backend->verifyInstallation(*download_);

    const fs::path apps = directory().parent_path();
    // Group write permission on the parent is enough for the refusal; nothing in the install
    // directory itself has changed yet.
    ASSERT_EQ(::chmod(apps.c_str(), 0775), 0);
    try {
        backend->launchApplication(*download_);
        ADD_FAILURE() << "launched below a directory its group may write";
    } catch (const PreflightError& error) {
        EXPECT_EQ(error.code, "path-link");
        EXPECT_STREQ(error.what(), "安装目录不能经过其他用户可更改的目录：C:\\Apps。");
    }
    // Without restoring the mode, the second launch would stop at the directory check again and
    // never reach the changed file.
    ASSERT_EQ(::chmod(apps.c_str(), 0755), 0);

    std::ofstream(directory() / "data" / "readme.txt", std::ios::app) << "changed";
    try {
        backend->launchApplication(*download_);
        ADD_FAILURE() << "launched with a changed installed file";
    } catch (const PreflightError& error) {
        // The exact code is left open. It only must not be "launch-failed", which would mean that
        // the launch got past the checks and failed at the start itself.
        EXPECT_NE(error.code, "launch-failed") << error.what();
    }
}

// A second user who shares the group of the folder above the install directory keeps putting a
// directory of their own - a copy of the installation whose entry program is a program of theirs
// that leaves "arguments.txt" beside itself whenever it runs - in place of the verified one while
// the victim launches the product. Every launch is refused and their program never runs.
TEST_F(InstallServiceRun, AnotherUserSwappingTheInstallDirectoryNeverGetsTheirProgramStarted) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the other user as a second uid";
    }
    using test_support::kUnprivilegedId;
    std::ofstream(directory() / "behaviour.txt") << "window 0";
    const auto backend = makeWindowsBackend(identity_, settings_);
    backend->verifyInstallation(*download_);

    for (const fs::path& above :
         {prefix_.prefix().parent_path(), prefix_.prefix(), prefix_.driveC()}) {
        ASSERT_EQ(::chmod(above.c_str(), 0755), 0);  // the other user must reach the folder
    }
    const fs::path apps = directory().parent_path();
    // With this group and mode 0775 the other user can rename entries of the folder, which is all
    // a swap of the install directory needs, without owning anything in it.
    ASSERT_EQ(::chown(apps.c_str(), 0, kUnprivilegedId), 0);
    ASSERT_EQ(::chmod(apps.c_str(), 0775), 0);
    const fs::path theirs = prefix_.driveC() / "theirs";
    fs::copy(directory(), theirs, fs::copy_options::recursive);
    // copy_file without an overwrite option fails on an existing target, so the genuine program is
    // removed first.
    fs::remove(theirs / "Vantrell.exe");
    fs::copy_file(signedFixture("signed-package-installer.exe"), theirs / "Vantrell.exe");
    for (const auto& entry : fs::recursive_directory_iterator(theirs)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), kUnprivilegedId, kUnprivilegedId), 0);
    }
    // The recursive iterator visits the contents but not the top directory, which therefore
    // changes owner separately.
    ASSERT_EQ(::chown(theirs.c_str(), kUnprivilegedId, kUnprivilegedId), 0);

    long launched = 0;
    std::set<std::string> codes;
    const test_support::RaceCounts counts = test_support::raceAgainstLinkSwaps(
        {{directory(), theirs}}, std::chrono::milliseconds(2000), [&] {
            // Exceptions are caught inside the callback so that one refusal does not end the race;
            // launches go on while the swaps continue.
            try {
                backend->launchApplication(*download_);
                ++launched;
            } catch (const PreflightError& error) {
                codes.insert(error.code);
            } catch (const std::exception& error) {
                codes.insert(error.what());
            }
        });
    // Without a single swap the remaining expectations would hold without having tested anything.
    EXPECT_GT(counts.swaps, 0) << "the other user made no swap";
    EXPECT_EQ(launched, 0);
    // Which check refuses a launch depends on the moment of the swap, so other codes may be
    // collected too; the directory rule must be among them.
    EXPECT_TRUE(codes.contains("path-link"));
    EXPECT_FALSE(fs::exists(theirs / "arguments.txt")) << "their program ran";
}

}  // namespace
}  // namespace installer
