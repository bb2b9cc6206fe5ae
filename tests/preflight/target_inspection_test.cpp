/*
 * Tests how an install directory is judged before anything is written to it, and how the bytes of
 * a directory tree are summed. The cases lay out real files on a Wine drive C, run inspectTarget
 * or scanTree, and compare the version and byte count found or the exact refusal. Without a
 * transaction directory, a directory with content needs a valid product record whose owned files
 * check out. A journal in the transaction directory takes the place of that record and supplies
 * the previous version, while the byte count comes from the transaction tree. A shared cancel flag
 * can stop either path.
 */
#include "preflight/target_inspection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/install_directory_lock.h"
#include "foundation/preflight_error.h"
#include "foundation/transaction_directory.h"
#include "foundation/value_rules.h"
#include "support/wine_prefix_fixture.h"

namespace installer {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProduct = "kestrin-vantrell";
// The file name contains the product name, and recordText and the journal cases rely on the same
// product, so these have to change together.
constexpr const char* kRecordName = ".kestrin-vantrell-install.json";

// The first five messages come with the same code, "installed-unknown", so the text is what tells
// a test which check refused the directory. kPathLink belongs to "path-link".
constexpr const char* kNoRecord = "安装目录已有内容，但缺少有效的产品安装记录。请选择空目录。";
constexpr const char* kRecordRefused = "已有产品安装记录无效，拒绝覆盖。";
constexpr const char* kRecordInvalid = "已有产品安装记录或拥有文件无效，拒绝覆盖。";
constexpr const char* kJournalNotAFile = "恢复记录无效。";
constexpr const char* kJournalUnusable = "恢复记录无效，请保留现场。";
constexpr const char* kPathLink = "安装目录不能经过符号链接或重解析点。";

// Creates missing parents and replaces an existing file. Binary mode keeps the size on disk equal
// to bytes.size(), which the byte count tests depend on, and the temporary stream is closed at the
// end of the statement, before an inspection reads the file.
void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Adds quotes but escapes nothing, so callers pass text that is already valid inside a JSON
// string.
std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Builds a compact record: recordText({"a.dll"}) starts with {"owned_files":["a.dll"],"product".
// Other tests cut off the final brace or search for ":1," to damage it, so added spaces or a
// changed key order can break them.
std::string recordText(const std::vector<std::string>& ownedFiles,
                       const std::string& version = "1.2.0") {
    std::string list;
    for (const std::string& name : ownedFiles) {
        list += (list.empty() ? "" : ",") + quoted(name);
    }
    return "{\"owned_files\":[" + list +
           "],\"product\":\"kestrin-vantrell\",\"schema_version\":1,"
           "\"version\":" +
           quoted(version) + "}";
}

class TargetInspectionTest : public ::testing::Test {
  protected:
    // Starts from a new InstallTarget with just the directory set, so the version and byte count
    // in the result come from this one inspection.
    InstallTarget inspect(bool isWindows = true) {
        InstallTarget target;
        target.install_dir = installDirectory;
        inspectTarget(target, cancel, kProduct, isWindows);
        return target;
    }

    // Runs the inspection and returns "code|message" of its failure, or "" when it passes.
    std::string failureOf(bool isWindows = true) {
        try {
            inspect(isWindows);
        } catch (const PreflightError& error) {
            // Checked here once for every refusal that the tests obtain through this helper: none
            // may be marked retryable.
            EXPECT_FALSE(error.retryable) << error.code;
            return error.code + "|" + error.what();
        }
        return "";
    }

    fs::path transaction() { return transactionDirectory(installDirectory, kProduct); }

    // The old argument is inserted as raw JSON, so callers pass null or a whole object, not a bare
    // version. Without a target the journal names the fixture's own install directory, which is
    // what makes it acceptable.
    void writeJournal(const std::string& old, const std::string& target = "") {
        writeFile(
            transaction() / "journal.json",
            "{\"schema\":1,\"target\":" +
                quoted(target.empty() ? jsonEscaped(directoryIdentity(installDirectory)) : target) +
                ",\"old\":" + old + ",\"steps\":[\"extract\"]}");
    }

    // A directory identity can contain backslashes, which JSON needs doubled: c:\apps becomes
    // c:\\apps. Quotes and control characters are not handled, and the fixture's path has none.
    static std::string jsonEscaped(const std::string& text) {
        std::string escaped;
        for (const char c : text) {
            escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        }
        return escaped;
    }

    // Has to stay declared before installDirectory, whose initializer calls prefix.driveC();
    // members are initialized in the order of declaration.
    test_support::WinePrefixFixture prefix;
    fs::path installDirectory = prefix.driveC() / "Apps" / "Vantrell企业版";
    std::atomic<bool> cancel{false};
};

TEST_F(TargetInspectionTest, AbsentAndEmptyDirectoriesAreFreshTargets) {
    // The directory has not been created at this point, and that alone is no failure.
    InstallTarget absent = inspect();
    EXPECT_EQ(absent.existing_bytes, 0u);
    EXPECT_FALSE(absent.installed_version);

    // What an earlier inspection of the same target found does not survive.
    fs::create_directories(installDirectory);
    // Filled with stale values on purpose: the inspection must reset both fields, even when it
    // finds nothing to put in them.
    InstallTarget empty;
    empty.install_dir = installDirectory;
    empty.existing_bytes = 4096;
    empty.installed_version = "1.0.0";
    inspectTarget(empty, cancel, kProduct, true);
    EXPECT_EQ(empty.existing_bytes, 0u);
    EXPECT_FALSE(empty.installed_version);
}

TEST_F(TargetInspectionTest, RefusesContentWithoutAUsableRecordFile) {
    // The layouts are stored as functions because the loop wipes the drive before each one runs.
    // The linked record and its owned file are sound, so the link is what gets refused. The
    // oversized record is a valid one followed by 1048576 spaces, which JSON allows, so its size
    // is the sole reason.
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"foreign file only", [&] { writeFile(installDirectory / "notes.txt", "mine"); }},
        {"record is a directory", [&] { fs::create_directories(installDirectory / kRecordName); }},
        {"record is a link to a valid record",
         [&] {
             writeFile(prefix.driveC() / "elsewhere.json", recordText({"a.dll"}));
             writeFile(installDirectory / "a.dll", "a");
             fs::create_symlink(prefix.driveC() / "elsewhere.json", installDirectory / kRecordName);
         }},
        {"record over 1 MiB",
         [&] {
             writeFile(installDirectory / "a.dll", "a");
             writeFile(installDirectory / kRecordName,
                       recordText({"a.dll"}) + std::string(1048576, ' '));
         }},
    };
    for (const auto& [name, arrange] : cases) {
        SCOPED_TRACE(name);
        // Removes drive C itself along with files left outside the install directory, such as
        // elsewhere.json; the next line builds the whole path again.
        fs::remove_all(prefix.driveC());
        fs::create_directories(installDirectory);
        arrange();
        EXPECT_EQ(failureOf(), std::string("installed-unknown|") + kNoRecord);
    }
}

TEST_F(TargetInspectionTest, ValidRecordGivesTheVersionAndCountsTheRecordAndOwnedFiles) {
    const std::string record = recordText({"bin/app.exe", "data.dat"}, "1.4.2");
    writeFile(installDirectory / kRecordName, record);
    writeFile(installDirectory / "bin" / "app.exe", std::string(1000, 'x'));
    writeFile(installDirectory / "data.dat", std::string(24, 'y'));
    writeFile(installDirectory / "user-notes.txt", std::string(5000, 'z'));  // not owned

    const InstallTarget target = inspect();
    EXPECT_EQ(target.installed_version, "1.4.2");
    // 1000 + 24 bytes of owned files plus the record itself. The 5000 bytes of user-notes.txt are
    // not in the record and do not count.
    EXPECT_EQ(target.existing_bytes, record.size() + 1024);
}

TEST_F(TargetInspectionTest, MaintenanceProgramLetsAWindowsInstallationMissOtherFiles) {
    // Four files are listed but two are created. lib/gone.dll and uninstall.exe stay absent, which
    // a Windows installation may survive as long as the maintenance program is present.
    const std::string record =
        recordText({"Vantrell.exe", "lib/gone.dll", "installer-maintenance.exe", "uninstall.exe"});
    writeFile(installDirectory / kRecordName, record);
    writeFile(installDirectory / "Vantrell.exe", std::string(100, 'v'));
    writeFile(installDirectory / "installer-maintenance.exe", std::string(30, 'm'));

    const InstallTarget target = inspect(true);
    EXPECT_EQ(target.installed_version, "1.2.0");
    // 100 + 30 bytes from the two files that exist; the missing ones add nothing.
    EXPECT_EQ(target.existing_bytes, record.size() + 130);

    // Elsewhere every owned file must be there.
    EXPECT_EQ(failureOf(false), std::string("installed-unknown|") + kRecordInvalid);

    // The maintenance program itself may never be missing.
    fs::remove(installDirectory / "installer-maintenance.exe");
    EXPECT_EQ(failureOf(true), std::string("installed-unknown|") + kRecordInvalid);
}

TEST_F(TargetInspectionTest, MissingOwnedFileWithoutMaintenanceProgramIsRefused) {
    // The record does not list installer-maintenance.exe, so the leniency of the previous test
    // does not apply and one missing file is enough to refuse.
    writeFile(installDirectory / kRecordName, recordText({"Vantrell.exe", "gone.dll"}));
    writeFile(installDirectory / "Vantrell.exe", "v");
    EXPECT_EQ(failureOf(), std::string("installed-unknown|") + kRecordInvalid);
}

TEST_F(TargetInspectionTest, RefusesInvalidRecordsAndOwnedFiles) {
    const std::string valid = recordText({"bin/app.exe"});
    // The object is level 1, the owned_files array level 2, and seven more arrays follow, which
    // makes nine levels.
    const std::string deep9 =
        "{\"owned_files\":[\"bin/app.exe\",[[[[[[[1]]]]]]]],"
        "\"product\":\"kestrin-vantrell\",\"schema_version\":1,"
        "\"version\":\"1.2.0\"}";
    // The fifth key is added by dropping the closing brace of the valid record and writing a new
    // end. The schema_version rows replace three characters at the position found in valid, which
    // fits because the fresh record is identical. A version of 1.0 is refused although it equals 1
    // as a number, and owned names that differ merely in case count as duplicates, as they would
    // name one file on Windows.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"fifth key", valid.substr(0, valid.size() - 1) + ",\"extra\":true}"},
        {"schema_version 2", recordText({"bin/app.exe"}).replace(valid.find(":1,"), 3, ":2,")},
        {"schema_version 1.0", recordText({"bin/app.exe"}).replace(valid.find(":1,"), 3, ":1.0,")},
        {"other product",
         "{\"owned_files\":[\"bin/app.exe\"],\"product\":\"other\",\"schema_version\":1,"
         "\"version\":\"1.2.0\"}"},
        {"version not a string",
         "{\"owned_files\":[\"bin/app.exe\"],\"product\":\"kestrin-vantrell\","
         "\"schema_version\":1,\"version\":120}"},
        {"empty owned_files", recordText({})},
        {"owned file not a string",
         "{\"owned_files\":[\"bin/app.exe\",7],\"product\":\"kestrin-vantrell\","
         "\"schema_version\":1,\"version\":\"1.2.0\"}"},
        {"parent component", recordText({"bin/app.exe", "..\\\\x.dll"})},
        {"dot-dot segment", recordText({"bin/app.exe", "bin/../x.dll"})},
        {"drive path", recordText({"bin/app.exe", "C:\\\\x.dll"})},
        {"backslash", recordText({"bin/app.exe", "a\\\\b.dll"})},
        {"absolute", recordText({"bin/app.exe", "/etc/passwd"})},
        {"empty component", recordText({"bin//app.exe"})},
        {"the record itself", recordText({"bin/app.exe", kRecordName})},
        {"listed twice", recordText({"bin/app.exe", "bin/app.exe"})},
        {"listed twice in other case", recordText({"bin/app.exe", "BIN/APP.EXE"})},
        {"owned file is a directory", recordText({"bin/app.exe", "bin"})},
        {"nested deeper than 8", deep9},
        {"duplicate key",
         "{\"owned_files\":[\"bin/app.exe\"],\"product\":\"kestrin-vantrell\","
         "\"schema_version\":1,\"version\":\"1.2.0\",\"version\":\"1.2.0\"}"},
        {"not JSON", "{\"owned_files\":"},
        {"invalid UTF-8",
         "{\"owned_files\":[\"bin/app.exe\"],\"product\":\"kestrin-vantrell\","
         "\"schema_version\":1,\"version\":\"1.\xff\"}"},
    };
    // Makes the one good owned file exist, and with it the directory "bin" that a row lists as if
    // it were a file.
    writeFile(installDirectory / "bin" / "app.exe", "app");
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        // Overwrites the record of the row before, so the directory needs no cleaning between
        // rows.
        writeFile(installDirectory / kRecordName, text);
        EXPECT_EQ(failureOf(), std::string("installed-unknown|") + kRecordInvalid);
    }
    // The same directory with a sound record passes, so each row fails for its own fault.
    writeFile(installDirectory / kRecordName, valid);
    EXPECT_EQ(failureOf(), "");
}

TEST_F(TargetInspectionTest, RefusesAnOwnedFileOrRecordWithAnotherHardLink) {
    // The package overwrites these files in place: through a second name its writes would land
    // in whatever file the other name belongs to.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"uninstall.exe", "uninstall.exe"},
        {"owned file in a subdirectory", "bin/app.exe"},
        {"the install record", kRecordName},
    };
    for (const auto& [name, linked] : cases) {
        SCOPED_TRACE(name);
        fs::remove_all(prefix.driveC());
        // The layout is rebuilt for each row, because the previous one left a hard link behind and
        // that would already fail the check below.
        writeFile(installDirectory / kRecordName,
                  recordText({"bin/app.exe", "installer-maintenance.exe", "uninstall.exe"}));
        writeFile(installDirectory / "bin" / "app.exe", "app");
        writeFile(installDirectory / "installer-maintenance.exe", "maintenance");
        writeFile(installDirectory / "uninstall.exe", "uninstall");
        // Proves that the layout is accepted before the link is made. ASSERT stops the test here,
        // since a refusal afterwards would otherwise say nothing about the link.
        ASSERT_EQ(failureOf(), "");
        // The other name holds the same bytes, so only the link itself is at fault.
        std::ifstream original(installDirectory / linked, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(original)),
                                std::istreambuf_iterator<char>());
        original.close();
        writeFile(prefix.driveC() / "victim.txt", bytes);
        // create_hard_link fails if the new name already exists, so the original has to go first.
        // Afterwards the file has two names, one inside the install directory and one outside.
        fs::remove(installDirectory / linked);
        fs::create_hard_link(prefix.driveC() / "victim.txt", installDirectory / linked);
        EXPECT_EQ(failureOf(), std::string("installed-unknown|") + kRecordInvalid);
    }
}

TEST_F(TargetInspectionTest, FailureRaisedWhileCheckingAnOwnedFileRefusesTheRecord) {
    // An owned file reached through a directory link raises "path-link" inside the check.
    writeFile(prefix.driveC() / "elsewhere" / "x.dll", "x");
    writeFile(installDirectory / kRecordName, recordText({"lib/x.dll"}));
    fs::create_directory_symlink(prefix.driveC() / "elsewhere", installDirectory / "lib");
    // The inner "path-link" does not reach the caller: it becomes "installed-unknown" with a
    // message of its own, different from the one for a malformed record.
    EXPECT_EQ(failureOf(), std::string("installed-unknown|") + kRecordRefused);
}

// Cancelling must not be turned into "installed-unknown" like other failures raised during the
// record check, or the user would be told that the installation is damaged.
TEST_F(TargetInspectionTest, CancelPassesThroughUnchanged) {
    writeFile(installDirectory / kRecordName, recordText({"a.dll"}));
    writeFile(installDirectory / "a.dll", "a");
    cancel = true;
    EXPECT_EQ(failureOf(), "cancelled|已取消预检。");

    // With a transaction directory present the inspection takes its other path, which has to
    // honour the flag too.
    writeFile(transaction() / "part.7z", "p");
    EXPECT_EQ(failureOf(), "cancelled|已取消预检。");
}

TEST_F(TargetInspectionTest, JournalGivesThePreviousVersionAndTheRecordIsNotRead) {
    // Foreign content in the install directory would be refused by the record check.
    writeFile(installDirectory / "half-written.dll", std::string(700, 'h'));
    writeJournal("{\"version\":\"1.2.0\",\"files\":3}");
    writeFile(transaction() / "backup" / "Vantrell.exe", std::string(300, 'b'));
    // Read from disk because the journal contains the directory's identity, whose length depends
    // on the path.
    const std::uint64_t journalBytes = fs::file_size(transaction() / "journal.json");

    const InstallTarget target = inspect();
    EXPECT_EQ(target.installed_version, "1.2.0");
    // The journal and the 300 byte backup are counted, since they lie in the transaction tree. The
    // 700 bytes in the install directory are not.
    EXPECT_EQ(target.existing_bytes, journalBytes + 300);
    // The version from the journal feeds the plan as one from a record would: 1.3.0 over 1.2.0 is
    // an upgrade, and 1.1.0 is refused.
    EXPECT_EQ(installPlan("1.3.0", target.installed_version), "upgrade");
    try {
        installPlan("1.1.0", target.installed_version);
        ADD_FAILURE() << "a downgrade was planned";
    } catch (const PreflightError& error) {
        EXPECT_EQ(error.code, "downgrade");
    }
}

TEST_F(TargetInspectionTest, TransactionWithoutPreviousVersionOrJournal) {
    // A null old entry is valid and means that no earlier version was there, so the inspection
    // passes without one.
    writeJournal("null");
    InstallTarget firstInstall = inspect();
    EXPECT_FALSE(firstInstall.installed_version);

    // The transaction directory remains without its journal. That is accepted as well, and the
    // count is the sum over all levels, 11 + 22 = 33.
    fs::remove(transaction() / "journal.json");
    writeFile(transaction() / "a" / "b.bin", std::string(11, 'a'));
    writeFile(transaction() / "c.bin", std::string(22, 'c'));
    InstallTarget noJournal = inspect();
    EXPECT_FALSE(noJournal.installed_version);
    EXPECT_EQ(noJournal.existing_bytes, 33u);
}

TEST_F(TargetInspectionTest, RefusesJournalsThatDoNotDescribeThisTarget) {
    // A $ stands for the identity of the real install directory, filled in by the loop, so those
    // rows fail for something other than their target. Leaving out old is an error, unlike setting
    // it to null.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"another directory", "{\"schema\":1,\"target\":\"c:\\\\apps\\\\other\",\"old\":null}"},
        {"schema 2", "{\"schema\":2,\"target\":\"$\",\"old\":null}"},
        {"schema as text", "{\"schema\":\"1\",\"target\":\"$\",\"old\":null}"},
        {"old missing", "{\"schema\":1,\"target\":\"$\"}"},
        {"old without version", "{\"schema\":1,\"target\":\"$\",\"old\":{}}"},
        {"old version a number", "{\"schema\":1,\"target\":\"$\",\"old\":{\"version\":12}}"},
        {"old a string", "{\"schema\":1,\"target\":\"$\",\"old\":\"1.2.0\"}"},
        {"not an object", "[1]"},
        {"truncated", "{\"schema\":1,"},
    };
    const std::string identity = jsonEscaped(directoryIdentity(installDirectory));
    // Taken by value because the placeholder is replaced in the text and the table is const.
    for (auto [name, text] : cases) {
        SCOPED_TRACE(name);
        if (const auto at = text.find('$'); at != std::string::npos) {
            text.replace(at, 1, identity);
        }
        writeFile(transaction() / "journal.json", text);
        EXPECT_EQ(failureOf(), std::string("installed-unknown|") + kJournalUnusable);
    }
}

TEST_F(TargetInspectionTest, RefusesAJournalThatIsNotASmallRegularFile) {
    fs::create_directories(transaction() / "journal.json");
    EXPECT_EQ(failureOf(), std::string("installed-unknown|") + kJournalNotAFile);

    // The path is still a directory from the first half, and writeJournal could not open a file
    // there.
    fs::remove_all(transaction() / "journal.json");
    writeJournal("null");
    // Appending 4 MiB of spaces leaves the JSON valid, so the size is what gets refused, with the
    // message for a journal that is not a proper file.
    std::ofstream(transaction() / "journal.json", std::ios::app) << std::string(4194304, ' ');
    EXPECT_EQ(failureOf(), std::string("installed-unknown|") + kJournalNotAFile);
}

TEST_F(TargetInspectionTest, RefusesATransactionOrJournalBehindALink) {
    // The content {} would not pass as a journal either. Getting "path-link" instead of the
    // journal message shows that the link is refused before the content is judged.
    writeFile(prefix.driveC() / "real-tx" / "journal.json", "{}");
    fs::create_directories(installDirectory.parent_path());
    fs::create_directory_symlink(prefix.driveC() / "real-tx", transaction());
    EXPECT_EQ(failureOf(), std::string("path-link|") + kPathLink);

    // Removes the link and not the directory behind it, so real-tx/journal.json is still there for
    // the second half, where the journal itself is the link.
    fs::remove(transaction());
    fs::create_directories(transaction());
    fs::create_symlink(prefix.driveC() / "real-tx" / "journal.json",
                       transaction() / "journal.json");
    EXPECT_EQ(failureOf(), std::string("path-link|") + kPathLink);
}

TEST_F(TargetInspectionTest, TransactionTreeWithALinkIsRefusedAsTheScanFindsIt) {
    writeJournal("null");
    // The journal is valid, so the inspection gets as far as the tree scan. Its "cache-invalid"
    // error reaches the caller unchanged, without being rewritten as "installed-unknown".
    fs::create_symlink(installDirectory, transaction() / "leak");
    EXPECT_EQ(failureOf(), "cache-invalid|缓存包含链接或重解析点。");
}

class ScanTreeTest : public ::testing::Test {
  protected:
    std::uint64_t scan() { return scanTree(root, cancel); }

    test_support::WinePrefixFixture prefix;
    // Is only a path at this point; a test creates the directory by writing files below it. The
    // initializer needs prefix to be declared first.
    fs::path root = prefix.driveC() / "tree";
    std::atomic<bool> cancel{false};
};

TEST_F(ScanTreeTest, SumsRegularFilesAtEveryLevel) {
    writeFile(root / "a.bin", std::string(5, 'a'));
    writeFile(root / "x" / "y" / "z" / "b.bin", std::string(70, 'b'));
    fs::create_directories(root / "empty");
    writeFile(root / "x" / "empty.bin", "");
    // 5 + 70 bytes; the empty file and the directories add nothing.
    EXPECT_EQ(scan(), 75u);
}

TEST_F(ScanTreeTest, RefusesLinksAndSpecialFiles) {
    // Lies outside the scanned root and stays in place for all rows, so that the links have a real
    // target whose 4096 bytes must not be counted.
    writeFile(prefix.driveC() / "outside" / "big.bin", std::string(4096, 'o'));
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"file link",
         [&] { fs::create_symlink(prefix.driveC() / "outside" / "big.bin", root / "deep" / "l"); }},
        {"directory link",
         [&] { fs::create_directory_symlink(prefix.driveC() / "outside", root / "deep" / "d"); }},
        {"dangling link", [&] { fs::create_symlink(root / "nowhere", root / "deep" / "n"); }},
        {"fifo", [&] { ASSERT_EQ(::mkfifo((root / "deep" / "pipe").c_str(), 0600), 0); }},
    };
    for (const auto& [name, arrange] : cases) {
        SCOPED_TRACE(name);
        fs::remove_all(root);
        // Also creates root/deep, where the arrange functions put their link or fifo. The entry
        // sits one level down, so the scan has to descend to find it.
        writeFile(root / "deep" / "ok.bin", "ok");
        arrange();
        try {
            scan();
            ADD_FAILURE() << "scan passed";
        } catch (const PreflightError& error) {
            EXPECT_EQ(error.code, "cache-invalid");
            EXPECT_STREQ(error.what(),
                         name == "fifo" ? "缓存包含特殊文件。" : "缓存包含链接或重解析点。");
        }
    }
}

TEST_F(ScanTreeTest, ChecksCancelAndReportsAMissingDirectoryAsAWalkError) {
    writeFile(root / "a.bin", "a");
    cancel = true;
    // The inner handler checks the code and throws again, so that EXPECT_THROW can confirm that
    // something was thrown. Without the rethrow a correct cancel would count as a failure.
    EXPECT_THROW(
        {
            try {
                scan();
            } catch (const PreflightError& error) {
                EXPECT_EQ(error.code, "cancelled");
                throw;
            }
        },
        PreflightError);

    // Cleared so that the second half fails because of the missing directory and not because of
    // the flag.
    cancel = false;
    try {
        scanTree(root / "missing", cancel);
        ADD_FAILURE() << "scan of a missing directory passed";
    } catch (const fs::filesystem_error& error) {
        // A missing root surfaces as the standard library's own exception, not as a
        // PreflightError, so callers have to expect both types. The text searched for shows that
        // it came from constructing the iterator, and its wording belongs to the standard library
        // in use.
        EXPECT_NE(std::string(error.what())
                      .find("recursive_directory_iterator::recursive_directory_iterator"),
                  std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace installer
