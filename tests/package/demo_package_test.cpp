// The demo package run for real: the signed NSIS installer the build makes is started through
// Wine in a wineboot-initialised Windows 10 prefix (made once per run, copied per test) with
// "/S /D=<dir>", and what it leaves is checked with the installer's own readers: the contract in
// the maintenance program, the installed files and the install record, the recovery journal, the
// uninstall entry and the diagnostics file.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "foundation/install_directory_lock.h"
#include "foundation/package_names.h"
#include "foundation/sha256.h"
#include "foundation/transaction_directory.h"
#include "install/package_contract.h"
#include "package/pe_resource_bytes.h"
#include "platform/linux/exit_code_runner_location.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/top_level_windows.h"
#include "preflight/recovery_journal.h"
#include "support/initialised_wine_prefix.h"

extern char** environ;

namespace installer {
namespace {

namespace fs = std::filesystem;

const std::string kReleaseVersion = VANTRELL_DEMO_RELEASE_VERSION;
const std::string kUpgradeVersion = VANTRELL_DEMO_UPGRADE_VERSION;
const fs::path kPackageRoot = VANTRELL_DEMO_PACKAGE_ROOT;
const fs::path kCertificates = VANTRELL_DEMO_CERTIFICATES;
const fs::path kExitCodeRunner = platform::linux_host::exitCodeRunnerPath();
constexpr const wchar_t* kUninstallRoot =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

struct CommandResult {
    int status = -1;  // exit status, or -1 when the command did not exit normally
    std::string output;
};

// Runs a program from an argument vector (no shell) with the current environment, standard
// output captured.
CommandResult runCommand(const std::vector<std::string>& arguments,
                         const fs::path& workingDirectory = {}) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    if (!workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    CommandResult result;
    char buffer[4096];
    ssize_t count = 0;
    while ((count = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
        result.output.append(buffer, static_cast<std::size_t>(count));
    }
    close(pipeEnds[0]);
    int status = 0;
    if (spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    return result;
}

// The full exit code the runner reports on its line "exit <code>"; a run that reported none
// (the program could not be started or waited for) counts as none of the codes a test expects.
std::uint32_t reportedExitCode(const CommandResult& run) {
    const std::size_t at = run.output.find("exit ");
    EXPECT_NE(at, std::string::npos) << "the program could not be run: " << run.output;
    return at == std::string::npos
               ? 0xFFFFFFFFu
               : static_cast<std::uint32_t>(std::stoul(run.output.substr(at + 5)));
}

std::string readBytes(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

std::string utf8(const std::wstring& text);

// A value of section [Error] of the package's diagnostics file (UTF-16 with a byte-order mark).
std::string diagnosticsValue(const fs::path& file, const std::string& key) {
    const std::string bytes = readBytes(file);
    if (bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xFE") != 0) {
        return "<not UTF-16 with a byte-order mark>";
    }
    std::wstring text;
    for (std::size_t at = 2; at + 1 < bytes.size(); at += 2) {
        text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[at]) |
                                     (static_cast<unsigned char>(bytes[at + 1]) << 8));
    }
    std::string section;
    std::size_t start = 0;
    const std::string lines = utf8(text);
    while (start < lines.size()) {
        std::size_t end = lines.find("\r\n", start);
        if (end == std::string::npos) {
            end = lines.size();
        }
        const std::string line = lines.substr(start, end - start);
        start = end + 2;
        if (line.starts_with("[")) {
            section = line;
        } else if (section == "[Error]" && line.starts_with(key + "=")) {
            return line.substr(key.size() + 1);
        }
    }
    return {};
}

std::string utf8(const std::wstring& text) {
    std::string out;
    for (wchar_t unit : text) {
        const auto c = static_cast<std::uint32_t>(unit);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

void setWineEnvironment(const fs::path& prefix) {
    setenv("WINEPREFIX", prefix.c_str(), 1);
    // Quiet, except for Wine's own diagnosis of its set-up (such as "The explorer process failed
    // to start"), which the suite's runner looks for before it runs a failed test again.
    setenv("WINEDEBUG", "-all,err+winediag", 1);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    // Wine reads command-line arguments in the locale's encoding: the paths are UTF-8.
    setenv("LC_ALL", "C.UTF-8", 1);
}

class DemoPackageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        prefixCopy_.emplace();
        prefix_ = prefixCopy_->prefix();
        caseDirectory_ = prefix_.parent_path();
        setWineEnvironment(prefix_);
        unsetenv("VANTRELL_PACKAGE_TEST_OUTCOME");
    }

    void TearDown() override {
        unsetenv("VANTRELL_PACKAGE_TEST_OUTCOME");
        prefixCopy_.reset();
    }

    // Runs the package of `version` as the installer does, from the directory holding its
    // downloaded files, and returns its full exit code. Waits for Wine to write its registry.
    std::uint32_t runPackage(const std::string& version, const std::wstring& installDirectory,
                             const std::string& outcome = {}) {
        const fs::path downloads = prefix_ / "drive_c" / "downloads" / version;
        fs::create_directories(downloads);
        for (const auto& entry : fs::directory_iterator(kPackageRoot / version)) {
            if (entry.path().extension() == ".exe" || entry.path().extension() == ".7z") {
                fs::copy_file(entry.path(), downloads / entry.path().filename(),
                              fs::copy_options::overwrite_existing);
            }
        }
        if (outcome.empty()) {
            unsetenv("VANTRELL_PACKAGE_TEST_OUTCOME");
        } else {
            setenv("VANTRELL_PACKAGE_TEST_OUTCOME", outcome.c_str(), 1);
        }
        const std::string installer =
            "C:\\downloads\\" + version + "\\VantrellSetup-" + version + ".exe";
        const CommandResult result = runCommand(
            {"wine", kExitCodeRunner.string(), installer, "/S /D=" + utf8(installDirectory)},
            downloads);
        waitForWine();
        return reportedExitCode(result);
    }

    // Runs a program of the prefix by its Windows path; returns its full exit code.
    std::uint32_t runInstalled(const std::wstring& program, const std::string& parameters) {
        const CommandResult result =
            runCommand({"wine", kExitCodeRunner.string(), utf8(program), parameters});
        waitForWine();
        return reportedExitCode(result);
    }

    // Waits for the prefix's wineserver to end, which writes its registry; not while a program
    // of the test keeps it running.
    void waitForWine() const {
        if (!programRunning_) {
            runCommand({"wineserver", "-w"});
        }
    }

    static fs::path nativePath(const std::wstring& windowsText) {
        const std::optional<fs::path> native = platform::nativePathFromWindows(windowsText);
        EXPECT_TRUE(native.has_value());
        return native.value_or(fs::path());
    }

    static PackageContract installedContract(const fs::path& installDirectory) {
        const std::optional<std::string> contract =
            test_support::peResourceBytes(installDirectory / kMaintenanceProgramName, 10, 101);
        EXPECT_TRUE(contract.has_value());
        return parseContract(contract.value_or(std::string()));
    }

    // The installation is complete: every owned file and the record match the contract the
    // signed maintenance program carries, and no transaction directory is left.
    static void expectCompleteInstallation(const fs::path& installDirectory,
                                           const std::string& version) {
        const PackageContract contract = installedContract(installDirectory);
        EXPECT_EQ(contract.product, kProductId);
        EXPECT_EQ(contract.version, version);
        EXPECT_EQ(contract.entry, kProductEntryName);
        EXPECT_EQ(contract.publisherSha256, VANTRELL_DEMO_PUBLISHER_FINGERPRINT);
        EXPECT_NO_THROW(verifyInstalledMembers(installDirectory, contract, {}));
        EXPECT_NO_THROW(verifyInstallRecord(installDirectory, contract));
        EXPECT_EQ(readBytes(installDirectory / kInstallRecordFileName),
                  installRecordText(contract));
        for (const std::string& name : ownedFileNames(contract)) {
            EXPECT_TRUE(fs::is_regular_file(installDirectory / fs::u8path(name))) << name;
        }
        EXPECT_FALSE(fs::exists(transactionDirectory(installDirectory, kProductId)));
    }

    static std::string uninstallKeyName(const fs::path& installDirectory) {
        return std::string(kProductId) + "-" +
               sha256Hex(directoryIdentity(installDirectory)).substr(0, 24);
    }

    fs::path logFile() const {
        return prefix_ / "drive_c" / "ProgramData" / "kestrin-vantrell-installer-logs" /
               "latest.ini";
    }

    std::optional<test_support::InitialisedWinePrefix> prefixCopy_;
    bool programRunning_ = false;
    fs::path caseDirectory_;
    fs::path prefix_;
};

TEST_F(DemoPackageTest, FreshInstallLaysDownTheProductAndRegistersItAndUninstallRemovesIt) {
    const std::wstring directory = L"C:\\Program Files\\Vantrell企业版";
    EXPECT_EQ(runPackage(kReleaseVersion, directory), 0u);

    const fs::path native = nativePath(directory);
    expectCompleteInstallation(native, kReleaseVersion);
    EXPECT_FALSE(fs::exists(logFile()));

    const std::string keyName = uninstallKeyName(native);
    const std::optional<platform::RegistryKey> entry = platform::RegistryKey::open(
        platform::RegistryRoot::LocalMachine,
        std::wstring(kUninstallRoot) + L"\\" + std::wstring(keyName.begin(), keyName.end()));
    ASSERT_TRUE(entry.has_value()) << keyName;
    EXPECT_EQ(entry->readString(L"InstallLocation").value_or(platform::RegistryString{}).text,
              directory);
    const std::optional<platform::RegistryKey> preferences = platform::RegistryKey::open(
        platform::RegistryRoot::CurrentUser, L"Software\\kestrin-vantrell\\Installer");
    ASSERT_TRUE(preferences.has_value());
    EXPECT_EQ(preferences->readString(L"UpdateLocation").value_or(platform::RegistryString{}).text,
              directory);

    // The uninstaller removes the owned files and both registrations. It cannot delete itself
    // while it runs: that is left to the next start of the system.
    const PackageContract contract = installedContract(native);
    EXPECT_EQ(runInstalled(directory + L"\\uninstall.exe", "/S"), 0u);
    for (const ContractMember& file : contract.files) {
        EXPECT_FALSE(fs::exists(native / fs::u8path(file.name))) << file.name;
    }
    EXPECT_FALSE(fs::exists(native / kInstallRecordFileName));
    EXPECT_FALSE(fs::exists(native / kMaintenanceProgramName));
    EXPECT_FALSE(platform::RegistryKey::open(platform::RegistryRoot::LocalMachine,
                                             std::wstring(kUninstallRoot) + L"\\" +
                                                 std::wstring(keyName.begin(), keyName.end()))
                     .has_value());
    const std::optional<platform::RegistryKey> preferencesAfter = platform::RegistryKey::open(
        platform::RegistryRoot::CurrentUser, L"Software\\kestrin-vantrell\\Installer");
    EXPECT_FALSE(preferencesAfter && preferencesAfter->readString(L"UpdateLocation"));
}

TEST_F(DemoPackageTest, ReinstallsEndWithTheExitCodeAskedFor) {
    const std::wstring directory = L"C:\\Apps\\Vantrell";
    const fs::path native = nativePath(directory);
    struct Case {
        const char* outcome;
        std::uint32_t exitCode;
    };
    for (const Case& run : {Case{"", 0}, Case{"3010", 3010}, Case{"3011", 3011}}) {
        SCOPED_TRACE(run.outcome);
        EXPECT_EQ(runPackage(kReleaseVersion, directory, run.outcome), run.exitCode);
        expectCompleteInstallation(native, kReleaseVersion);
    }
}

TEST_F(DemoPackageTest, FailedExtractionLeavesDiagnosticsAndTheJournalForTheSameIdentity) {
    // Spelled unlike its canonical form: letter case, a ".." step, a trailing separator. The
    // package must still name the same directory the installer computes.
    const std::wstring directory = L"C:\\APPS\\Staging\\..\\Vantrell Test\\";
    const fs::path native = nativePath(directory);
    EXPECT_EQ(runPackage(kReleaseVersion, directory, "fail-extract"), 61002u);

    const std::string identity = directoryIdentity(native);
    EXPECT_EQ(identity, "c:\\apps\\vantrell test");
    const fs::path transaction = transactionDirectory(native, kProductId);
    ASSERT_TRUE(fs::is_directory(transaction)) << transaction;
    const std::string journal = readBytes(transaction / kRecoveryJournalFileName);
    EXPECT_EQ(readRecoveryJournal(journal, identity), std::nullopt) << journal;

    ASSERT_TRUE(fs::is_regular_file(logFile()));
    EXPECT_EQ(diagnosticsValue(logFile(), "Target"), sha256Hex(identity));
    EXPECT_EQ(diagnosticsValue(logFile(), "Version"), kReleaseVersion);
    EXPECT_EQ(diagnosticsValue(logFile(), "Code"), "install-extract");
    EXPECT_EQ(diagnosticsValue(logFile(), "Message"),
              "无法解包安装文件。请检查系统临时目录和安装盘的可用空间后重试。");
}

TEST_F(DemoPackageTest, InterruptedUpgradeKeepsThePreviousVersionAndIsFinishedByTheNextRun) {
    const std::wstring directory = L"C:\\Program Files\\Vantrell企业版";
    const fs::path native = nativePath(directory);
    ASSERT_EQ(runPackage(kReleaseVersion, directory), 0u);

    EXPECT_EQ(runPackage(kUpgradeVersion, directory, "interrupt"), 61003u);
    const fs::path transaction = transactionDirectory(native, kProductId);
    ASSERT_TRUE(fs::is_directory(transaction));
    EXPECT_EQ(readRecoveryJournal(readBytes(transaction / kRecoveryJournalFileName),
                                  directoryIdentity(native)),
              kReleaseVersion);

    EXPECT_EQ(runPackage(kUpgradeVersion, directory), 0u);
    expectCompleteInstallation(native, kUpgradeVersion);
}

TEST_F(DemoPackageTest, ARunningProductIsReportedAsInUseAndTheInstallationIsLeftAsItWas) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "the product shows a window: needs an X display (run under xvfb-run -a)";
    }
    const std::wstring directory = L"C:\\Program Files\\Vantrell企业版";
    const fs::path native = nativePath(directory);
    ASSERT_EQ(runPackage(kReleaseVersion, directory), 0u);
    const std::string installedProgram = readBytes(native / kProductEntryName);

    // The product runs from the install directory, as the installer leaves it: its window is up,
    // so Wine has its executable mapped.
    platform::StartOutcome started =
        platform::startProcess({native / kProductEntryName, L"", native, /*elevated=*/false});
    ASSERT_TRUE(started.process) << "Windows error " << started.windowsError;
    programRunning_ = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!platform::hasVisibleTopLevelWindow(started.process->id()) &&
           std::chrono::steady_clock::now() < deadline) {
        ASSERT_FALSE(started.process->wait(std::chrono::milliseconds(200)).has_value())
            << "the product ended before showing its window";
    }
    ASSERT_TRUE(platform::hasVisibleTopLevelWindow(started.process->id()));

    // The update says the files are in use, with the diagnostics of that failure, and changes
    // nothing: no transaction directory, the installed version complete.
    EXPECT_EQ(runPackage(kUpgradeVersion, directory), 32u);
    ASSERT_TRUE(fs::is_regular_file(logFile()));
    EXPECT_EQ(diagnosticsValue(logFile(), "Target"), sha256Hex(directoryIdentity(native)));
    EXPECT_EQ(diagnosticsValue(logFile(), "Version"), kUpgradeVersion);
    EXPECT_EQ(diagnosticsValue(logFile(), "Code"), "app-busy");
    EXPECT_EQ(diagnosticsValue(logFile(), "Message"),
              "安装文件正在使用。请保存工程并关闭占用文件的程序，再点击重试。");
    expectCompleteInstallation(native, kReleaseVersion);

    // A product started after that check, while the files are unpacked, is told apart from a
    // broken archive the same way (the package's helper, run on its own here).
    const fs::path helper = kPackageRoot.parent_path() / "demo-package-work" / kUpgradeVersion /
                            "staging" / "package-helper.exe";
    const fs::path archive =
        kPackageRoot / kUpgradeVersion / ("vantrell-" + kUpgradeVersion + "-data.7z");
    const std::optional<std::wstring> helperText = platform::windowsTextFromNative(helper);
    const std::optional<std::wstring> archiveText = platform::windowsTextFromNative(archive);
    ASSERT_TRUE(helperText && archiveText);
    EXPECT_EQ(runInstalled(*helperText,
                           "extract \"" + utf8(*archiveText) + "\" \"" + utf8(directory) + "\""),
              3u);
    EXPECT_EQ(readBytes(native / kProductEntryName), installedProgram);

    // Once the product has ended, the same package updates the installation.
    runCommand({"wineserver", "-k"});
    programRunning_ = false;
    waitForWine();
    EXPECT_EQ(runPackage(kUpgradeVersion, directory), 0u);
    expectCompleteInstallation(native, kUpgradeVersion);
}

// The SHA-256 of the signer certificate of a signed program, read from its signature.
std::string signerFingerprint(const fs::path& program, const fs::path& scratch) {
    const fs::path signature = scratch / "signature.der";
    fs::remove(signature);
    if (runCommand({"osslsigncode", "extract-signature", "-in", program.string(), "-out",
                    signature.string()})
            .status != 0) {
        return {};
    }
    const std::string der = readBytes(signature);
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    PKCS7* pkcs7 = d2i_PKCS7(nullptr, &cursor, static_cast<long>(der.size()));
    if (!pkcs7) {
        return {};
    }
    std::string fingerprint;
    STACK_OF(X509)* signers = PKCS7_get0_signers(pkcs7, nullptr, 0);
    if (signers && sk_X509_num(signers) == 1) {
        unsigned char* encoded = nullptr;
        const int length = i2d_X509(sk_X509_value(signers, 0), &encoded);
        if (length > 0) {
            fingerprint = sha256Hex(std::string_view(reinterpret_cast<char*>(encoded),
                                                     static_cast<std::size_t>(length)));
        }
        OPENSSL_free(encoded);
    }
    sk_X509_free(signers);
    PKCS7_free(pkcs7);
    return fingerprint;
}

TEST_F(DemoPackageTest, EverySignedProgramChainsToTheDemoRootAndCarriesTheReleaseVersion) {
    const std::wstring directory = L"C:\\Apps\\Signed";
    ASSERT_EQ(runPackage(kUpgradeVersion, directory), 0u);
    const fs::path native = nativePath(directory);
    const fs::path installer =
        kPackageRoot / kUpgradeVersion / ("VantrellSetup-" + kUpgradeVersion + ".exe");
    for (const fs::path& program : {installer, native / "installer-maintenance.exe",
                                    native / "uninstall.exe", native / "Vantrell.exe"}) {
        SCOPED_TRACE(program.string());
        EXPECT_EQ(runCommand({"osslsigncode", "verify", "-CAfile",
                              (kCertificates / "demo-root.pem").string(), "-in", program.string()})
                      .status,
                  0);
        EXPECT_EQ(signerFingerprint(program, caseDirectory_), VANTRELL_DEMO_PUBLISHER_FINGERPRINT);

        const std::optional<std::string> version = test_support::peResourceBytes(program, 16, 1);
        ASSERT_TRUE(version.has_value());
        EXPECT_EQ(test_support::versionString(*version, u"InternalName"), "kestrin-vantrell");
        EXPECT_EQ(test_support::versionString(*version, u"ProductName"), "Vantrell企业版");
        EXPECT_EQ(test_support::versionString(*version, u"ProductVersion"), kUpgradeVersion);
        const std::optional<test_support::FixedVersion> fixed =
            test_support::fixedVersion(*version);
        ASSERT_TRUE(fixed.has_value());
        EXPECT_EQ(fixed->fileMS, fixed->productMS);
        EXPECT_EQ(fixed->fileLS, fixed->productLS);
        unsigned major = 0, minor = 0, patch = 0;
        ASSERT_EQ(std::sscanf(kUpgradeVersion.c_str(), "%u.%u.%u", &major, &minor, &patch), 3);
        EXPECT_EQ(fixed->productMS, (major << 16) | minor);
        EXPECT_EQ(fixed->productLS >> 16, patch);
    }
    // A signature that does not chain to the demo root is refused: the check can fail.
    EXPECT_NE(
        runCommand({"osslsigncode", "verify", "-CAfile",
                    (kCertificates / "demo-publisher.pem").string(), "-in", installer.string()})
            .status,
        0);
}

}  // namespace
}  // namespace installer
