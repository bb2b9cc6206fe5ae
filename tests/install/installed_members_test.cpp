/*
 * Tests the checks on installed files one by one, without signatures: whether a path is a plain
 * file reached without links, whether sizes and digests match a contract, and whether the install
 * record equals the text derived from that contract. The fixture builds contracts by hand and
 * writes matching or deliberately wrong files into a throwaway prefix. Several tests pair a
 * refusal with a control that passes or fails differently, so that the reason for the refusal is
 * certain. Expected errors are compared by code and exact message.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "foundation/preflight_error.h"
#include "foundation/sha256.h"
#include "install/failure_expectations.h"
#include "install/package_contract.h"
#include "support/unprivileged_child.h"
#include "support/wine_prefix_fixture.h"

namespace installer {
namespace {

namespace fs = std::filesystem;
using test_support::expectFailure;
using test_support::raisedBy;

// A link anywhere on the path and a target that is not a lone regular file have separate messages,
// though both come with the code "install-path".
constexpr char kLinked[] = "安装路径含链接或重解析点。";
constexpr char kNotStandalone[] = "安装成员必须为独立普通文件。";
constexpr char kFileMismatch[] = "落地文件大小或 SHA-256 与签名包合同不符。";
constexpr char kRecordMismatch[] = "落地版本或拥有文件记录不匹配。";

// The install directory lies on the C: drive of a throwaway prefix, as it does under Wine, so
// mount points above the drive root do not count as reparse points.
class InstalledFilesTest : public ::testing::Test {
  protected:
    // The fixture does not create this directory; writeFile() does so with the first file, and a
    // test that writes none must create it itself.
    fs::path installDirectory() const { return prefix_.driveC() / "Vantrell"; }

    // Creates missing parent directories, so nested names such as "lib/empty.dat" work, and
    // replaces the contents of an existing file.
    fs::path writeFile(const std::string& name, const std::string& bytes) const {
        const fs::path path = installDirectory() / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Adds a file to the contract and writes it with the listed bytes.
    void install(PackageContract& contract, const std::string& name, const std::string& bytes) {
        // Size and digest come from the same bytes that are written, so the entry matches until a
        // test changes one side.
        contract.files.push_back({name, sha256Hex(bytes), bytes.size()});
        writeFile(name, bytes);
    }

    // Has the identity fields filled in but no files or archives; each test adds the ones it
    // needs. The publisher value merely has the length of a hex SHA-256.
    static PackageContract emptyContract() {
        PackageContract contract;
        contract.product = "kestrin-vantrell";
        contract.version = "1.3.0";
        contract.entry = "Vantrell.exe";
        contract.publisherSha256 = std::string(64, 'a');
        return contract;
    }

    // Gives repeatable bytes without storing a large literal. The values start 17, 148, 23: for i
    // = 2, 2 * 131 + 17 is 279, and the mask leaves 23.
    static std::string pattern(std::size_t size) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<char>((i * 131 + 17) & 0xff);
        }
        return bytes;
    }

    test_support::WinePrefixFixture prefix_;
};

// Runs each path through the check twice, once requiring a regular file and once accepting any
// object. Links are refused both times; a missing path, a directory, a FIFO or a file with two
// names is refused only the first time.
TEST_F(InstalledFilesTest, InstallMemberMustBeALoneRegularFileReachedWithoutLinks) {
    const fs::path root = installDirectory();
    writeFile("file.bin", "data");
    writeFile("linked.bin", "data");
    // A hard link has no original: both names now refer to a file with a link count of two, so
    // both are refused.
    fs::create_hard_link(root / "linked.bin", root / "second-name.bin");
    fs::create_directories(root / "dir");
    // A FIFO has to be recognised by its type, since an ordinary blocking open for reading would
    // wait for a writer.
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
    fs::create_symlink(root / "file.bin", root / "symlink.bin");
    // The target does not exist, yet the expected message is the one for links: the link itself is
    // what gets noticed, not the missing file.
    fs::create_symlink(root / "nowhere.bin", root / "dangling.bin");
    // Puts the link in the middle of a path, so that the check must look at the parents and not
    // only at the last component.
    fs::create_directory_symlink(root / "dir", root / "linked-dir");
    writeFile("dir/inner.bin", "data");

    // For each mode the expected message, or nullptr when the path must pass.
    struct Case {
        fs::path path;
        const char* asRegularFile;  // nullptr: passes
        const char* asAnyPath;
    };
    const Case cases[] = {
        {root / "file.bin", nullptr, nullptr},
        {root / "dir" / "inner.bin", nullptr, nullptr},
        {root / "absent.bin", kNotStandalone, nullptr},
        {root / "absent-dir" / "absent.bin", kNotStandalone, nullptr},
        {root / "dir", kNotStandalone, nullptr},
        {root / "file.bin" / "inner.bin", kNotStandalone, nullptr},  // a file where a directory is
        {root / "fifo", kNotStandalone, nullptr},
        {root / "linked.bin", kNotStandalone, nullptr},
        {root / "second-name.bin", kNotStandalone, nullptr},
        {root / "symlink.bin", kLinked, kLinked},
        {root / "dangling.bin", kLinked, kLinked},
        {root / "linked-dir" / "inner.bin", kLinked, kLinked},
        {root / "linked-dir" / "absent.bin", kLinked, kLinked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        // The loop covers both modes of the same path, and the nested traces name the path and the
        // mode in a failure.
        for (const bool regular : {true, false}) {
            SCOPED_TRACE(regular ? "regular file required" : "any object");
            const char* expected = regular ? c.asRegularFile : c.asAnyPath;
            if (expected == nullptr) {
                EXPECT_NO_THROW(checkInstallMember(c.path, regular));
            } else {
                expectFailure(raisedBy([&] { checkInstallMember(c.path, regular); }),
                              "install-path", expected);
            }
        }
    }
}

TEST_F(InstalledFilesTest, VerifiesEveryFileAndReportsTheFractionHashed) {
    PackageContract contract = emptyContract();
    const std::string big = pattern(300000);  // more than one read buffer
    install(contract, "Vantrell.exe", big);
    // An empty file adds nothing to the total and must not add a progress report either.
    install(contract, "lib/empty.dat", "");
    install(contract, "数据/a b.txt", "hello");
    writeFile("not-listed.txt", "ignored");
    contract.archives.push_back({"absent.7z", std::string(64, 'f'), 12});  // archives not checked

    std::vector<double> fractions;
    verifyInstalledMembers(installDirectory(), contract,
                           [&](double fraction) { fractions.push_back(fraction); });
    // The total is 300000 + 0 + 5 bytes. The big file is read in blocks of 262144 bytes, which
    // gives reports at 262144 and 300000; the empty file gives none, and the five bytes of the
    // last file complete the total at 1.0.
    const double total = 300005.0;
    EXPECT_EQ(fractions, (std::vector<double>{262144 / total, 300000 / total, 1.0}));

    // An empty callback is allowed and simply means that no progress is reported.
    EXPECT_NO_THROW(verifyInstalledMembers(installDirectory(), contract, {}));
}

// With a total of zero bytes a fraction would be 0 / 0. Since reports follow bytes read, the
// callback is never called and no such value gets out.
TEST_F(InstalledFilesTest, EmptyFilesAloneNeverReportProgress) {
    PackageContract contract = emptyContract();
    install(contract, "Vantrell.exe", "");
    int calls = 0;
    verifyInstalledMembers(installDirectory(), contract, [&](double) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST_F(InstalledFilesTest, RefusesFilesThatDoNotMatchTheContract) {
    struct Case {
        const char* what;
        std::string installed;  // bytes written in place of "abc"
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"one byte short", "ab", "installed-mismatch", kFileMismatch},
        {"one byte more", "abcd", "installed-mismatch", kFileMismatch},
        {"same size, other bytes", "abd", "installed-mismatch", kFileMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PackageContract contract = emptyContract();
        // This file is correct and comes first, so the verification has to go on past a match to
        // find the bad one.
        install(contract, "first.dll", "first");
        // The contract is pinned to "abc" while the file gets other bytes; install() would make
        // the two agree.
        contract.files.push_back({"Vantrell.exe", sha256Hex("abc"), 3});
        writeFile("Vantrell.exe", c.installed);
        expectFailure(raisedBy([&] { verifyInstalledMembers(installDirectory(), contract, {}); }),
                      c.code, c.message);
    }

    PackageContract missing = emptyContract();
    // Size and digest are those of an empty file, so a missing file must not be mistaken for one:
    // the error concerns the path and not the contents.
    missing.files.push_back({"missing.dll", sha256Hex(""), 0});
    expectFailure(raisedBy([&] { verifyInstalledMembers(installDirectory(), missing, {}); }),
                  "install-path", kNotStandalone);

    PackageContract throughLink = emptyContract();
    install(throughLink, "real/a.dll", "a");
    // The linked path leads to a file with the right size and digest. It is refused all the same,
    // because contents do not make up for a link on the way.
    fs::create_directory_symlink(installDirectory() / "real", installDirectory() / "link");
    throughLink.files.push_back({"link/a.dll", sha256Hex("a"), 1});
    expectFailure(raisedBy([&] { verifyInstalledMembers(installDirectory(), throughLink, {}); }),
                  "install-path", kLinked);
}

TEST_F(InstalledFilesTest, FileOfTheWrongSizeIsNeverRead) {
    // An unreadable file cannot be hashed (that fails with "disk-read"), so the verdict on a file
    // of the wrong size shows whether it was opened at all.
    fs::permissions(prefix_.prefix(), fs::perms(0755));
    // The child process runs as another user and must be able to pass through each directory down
    // to the file; otherwise the verdict would come from a directory and not from the file.
    fs::permissions(prefix_.driveC(), fs::perms(0755));
    PackageContract wrongSize = emptyContract();
    install(wrongSize, "Vantrell.exe", "abc");
    // The file has three bytes and the contract now claims four, so the size alone settles the
    // matter.
    wrongSize.files.back().bytes = 4;
    PackageContract rightSize = emptyContract();
    // Right size but wrong digest: only reading the file could show the difference, and reading is
    // what the permissions prevent.
    rightSize.files.push_back({"Vantrell.exe", sha256Hex("abd"), 3});
    fs::permissions(installDirectory(), fs::perms(0755));
    // Root ignores permission bits, which is why the verdict is taken in an unprivileged child.
    fs::permissions(installDirectory() / "Vantrell.exe", fs::perms::none);

    // Turns the outcome into a string that the child can hand back: the error code, or "passed".
    // The explicit std::string gives both return statements the same type, as the lambda's deduced
    // return type requires.
    const auto verdict = [&](const PackageContract& contract) {
        return test_support::runAsUnprivilegedUser([&] {
            try {
                verifyInstalledMembers(installDirectory(), contract, {});
                return std::string("passed");
            } catch (const PreflightError& error) {
                return error.code;
            }
        });
    };
    EXPECT_EQ(verdict(wrongSize), "installed-mismatch");
    EXPECT_EQ(verdict(rightSize), "disk-read");  // the control: a file of the right size is read
}

TEST_F(InstalledFilesTest, SizesThatOverflowAreRefusedBeforeAnyFileIsTouched) {
    PackageContract contract = emptyContract();
    // Each size fits in 64 bits, but 2^63 + 2^63 is 2^64, which wraps to 0 and would look like an
    // empty installation.
    const std::uint64_t half = std::uint64_t{1} << 63;
    contract.files.push_back({"a.dll", std::string(64, '0'), half});
    contract.files.push_back({"b.dll", std::string(64, '0'), half});
    // Neither file exists, so touching one first would give "install-path" instead; this code
    // shows that the sizes are added up beforehand.
    expectFailure(raisedBy([&] { verifyInstalledMembers(installDirectory(), contract, {}); }),
                  "space-overflow", "空间需求合计溢出，拒绝继续。");
}

// The record lists the contract's files followed by two fixed names, the maintenance program and
// the uninstaller. Archives such as "data.7z" are left out, and the keys stand in alphabetical
// order without spaces.
TEST_F(InstalledFilesTest, InstallRecordTextIsTheCompactSortedObject) {
    PackageContract contract = emptyContract();
    contract.files.push_back({"Vantrell.exe", std::string(64, '1'), 1});
    contract.archives.push_back({"data.7z", std::string(64, '2'), 1});
    EXPECT_EQ(installRecordText(contract),
              R"({"owned_files":["Vantrell.exe","installer-maintenance.exe","uninstall.exe"],)"
              R"("product":"kestrin-vantrell","schema_version":1,"version":"1.3.0"})");
    EXPECT_EQ(
        ownedFileNames(contract),
        (std::vector<std::string>{"Vantrell.exe", "installer-maintenance.exe", "uninstall.exe"}));

    // Names keep their order; "/" and non-ASCII stay as written, control characters are escaped.
    contract.files.push_back({"数据/b.dll", std::string(64, '3'), 1});
    contract.files.push_back({"a\x01\x7f.dll", std::string(64, '4'), 1});
    EXPECT_EQ(installRecordText(contract),
              "{\"owned_files\":[\"Vantrell.exe\",\"数据/b.dll\",\"a\\u0001\x7f.dll\","
              "\"installer-maintenance.exe\",\"uninstall.exe\"],\"product\":\"kestrin-vantrell\","
              "\"schema_version\":1,\"version\":\"1.3.0\"}");
}

TEST_F(InstalledFilesTest, InstallRecordMustMatchByteForByte) {
    PackageContract contract = emptyContract();
    contract.files.push_back({"Vantrell.exe", std::string(64, '1'), 1});
    // Spelled out here and not taken from installRecordText(), so that a change to the generated
    // format fails this test as well.
    const std::string expected =
        R"({"owned_files":["Vantrell.exe","installer-maintenance.exe","uninstall.exe"],)"
        R"("product":"kestrin-vantrell","schema_version":1,"version":"1.3.0"})";
    writeFile(".kestrin-vantrell-install.json", expected);
    // The control: the exact text passes, so each refusal below is due to the one difference its
    // case introduces.
    EXPECT_NO_THROW(verifyInstallRecord(installDirectory(), contract));

    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"trailing newline", expected + "\n"},
        {"space after a colon", R"({"owned_files": ["Vantrell.exe","installer-maintenance.exe",)"
                                R"("uninstall.exe"],"product":"kestrin-vantrell",)"
                                R"("schema_version":1,"version":"1.3.0"})"},
        {"byte-order mark", "\xEF\xBB\xBF" + expected},
        {"other key order", R"({"product":"kestrin-vantrell","owned_files":["Vantrell.exe",)"
                            R"("installer-maintenance.exe","uninstall.exe"],)"
                            R"("schema_version":1,"version":"1.3.0"})"},
        {"other version", R"({"owned_files":["Vantrell.exe","installer-maintenance.exe",)"
                          R"("uninstall.exe"],"product":"kestrin-vantrell",)"
                          R"("schema_version":1,"version":"1.3.1"})"},
        {"owned files in another order",
         R"({"owned_files":["installer-maintenance.exe","Vantrell.exe","uninstall.exe"],)"
         R"("product":"kestrin-vantrell","schema_version":1,"version":"1.3.0"})"},
        {"a needless escape",
         R"({"owned_files":["Vantrell\u002eexe","installer-maintenance.exe","uninstall.exe"],)"
         R"("product":"kestrin-vantrell","schema_version":1,"version":"1.3.0"})"},
        {"empty file", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Overwrites the record of the previous case, so the cases do not build on one another.
        writeFile(".kestrin-vantrell-install.json", c.text);
        expectFailure(raisedBy([&] { verifyInstallRecord(installDirectory(), contract); }),
                      "installed-mismatch", kRecordMismatch);
    }
}

TEST_F(InstalledFilesTest, InstallRecordMustBeASmallStandaloneFile) {
    PackageContract contract = emptyContract();
    contract.files.push_back({"Vantrell.exe", std::string(64, '1'), 1});
    const fs::path record = installDirectory() / ".kestrin-vantrell-install.json";

    // The directory must exist here so that the record is the only thing missing.
    fs::create_directories(installDirectory());
    expectFailure(raisedBy([&] { verifyInstallRecord(installDirectory(), contract); }),
                  "install-path", kNotStandalone);

    // Holds the correct text under another name, so the link cases below can fail only because of
    // how the record is reached.
    writeFile("elsewhere.json", installRecordText(contract));
    fs::create_symlink(installDirectory() / "elsewhere.json", record);
    expectFailure(raisedBy([&] { verifyInstallRecord(installDirectory(), contract); }),
                  "install-path", kLinked);
    // Removes the link and not its target, which frees the name for the hard link.
    fs::remove(record);

    fs::create_hard_link(installDirectory() / "elsewhere.json", record);
    expectFailure(raisedBy([&] { verifyInstallRecord(installDirectory(), contract); }),
                  "install-path", kNotStandalone);
    // Needed before the next write: the stream would otherwise write through the shared file,
    // which would still have two names and be refused for that.
    fs::remove(record);

    // One byte more than 1 MiB (1024 * 1024 = 1048576). The code differs from that of a mismatch,
    // which shows that the size limit is applied before the text is compared.
    writeFile(".kestrin-vantrell-install.json", std::string(1048577, ' '));
    expectFailure(raisedBy([&] { verifyInstallRecord(installDirectory(), contract); }),
                  "install-contract", "安装包产品、版本或文件合同无效。");
}

}  // namespace
}  // namespace installer
