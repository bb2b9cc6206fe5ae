/*
 * Pins down what parseContract accepts and refuses in the JSON contract embedded in a package.
 * Most tests start from validContract, change one thing through edited, withFile or withArchive,
 * serialise the result with dump and hand the text to the parser. Refusals share one code and one
 * message, so a test cannot see which rule fired; a row must therefore break a single rule and
 * keep the rest of the contract valid. Faults that a json value cannot hold, such as repeated
 * keys, are made by editing the text instead.
 */
#include "install/package_contract.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/preflight_error.h"
#include "install/failure_expectations.h"

namespace installer {
namespace {

using nlohmann::json;
using test_support::expectFailure;
using test_support::raisedBy;

constexpr char kContractInvalid[] = "安装包内嵌文件合同无效。";

// Sixty-four copies of one character, the length of a SHA-256 in hex. A lower-case hex digit gives
// a digest the parser accepts; 'A', 'B' or 'F' gives one refused for its letter case alone.
std::string digest(char c) {
    return std::string(64, c);
}

// A contract every row below breaks in exactly one way.
json validContract() {
    // Seven keys; previous_publishers_sha256 is the optional eighth and is left out. The second
    // file has size 0, which is allowed, and makes lib a directory, which the row that adds a file
    // named Lib relies on.
    return {
        {"schema_version", 1},
        {"product", "kestrin-vantrell"},
        {"version", "1.3.0"},
        {"entry", "Vantrell.exe"},
        {"publisher_sha256", digest('a')},
        {"files",
         {{{"name", "Vantrell.exe"}, {"bytes", 3}, {"sha256", digest('1')}},
          {{"name", "lib/core.dll"}, {"bytes", 0}, {"sha256", digest('2')}}}},
        {"archives", {{{"name", "data-1.7z"}, {"bytes", 10}, {"sha256", digest('3')}}}},
    };
}

json withFile(std::string name) {
    json contract = validContract();
    // Adds a third file and leaves the first alone, because the entry has to stay in the list for
    // the new name to be the only thing tested.
    contract["files"].push_back({{"name", std::move(name)}, {"bytes", 1}, {"sha256", digest('4')}});
    return contract;
}

json withArchive(std::string name) {
    json contract = validContract();
    contract["archives"].push_back(
        {{"name", std::move(name)}, {"bytes", 1}, {"sha256", digest('5')}});
    return contract;
}

json edited(const std::function<void(json&)>& edit) {
    json contract = validContract();
    edit(contract);
    return contract;
}

// Replaces the first occurrence of `from` in the valid contract's text.
std::string editedText(const std::string& from, const std::string& to) {
    // dump() without arguments writes no spaces, so the patterns have none either. The pattern
    // "bytes":0 finds the size of lib/core.dll, as the other sizes are 3 and 10 and neither starts
    // with 0.
    std::string text = validContract().dump();
    const std::size_t at = text.find(from);
    // A pattern that is not found fails here, and the replace below then throws out_of_range, so
    // an unchanged contract is not taken for an edited one.
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

void expectRefused(const std::string& text) {
    expectFailure(raisedBy([&] { parseContract(text); }), "install-contract", kContractInvalid);
}

TEST(ParseContractTest, ReadsEveryFieldInDocumentOrder) {
    json document = validContract();
    // c before b, so a parser that sorted the list would fail the comparison below.
    document["previous_publishers_sha256"] = {digest('c'), digest('b')};
    const PackageContract contract = parseContract(document.dump());
    EXPECT_EQ(contract.product, "kestrin-vantrell");
    EXPECT_EQ(contract.version, "1.3.0");
    EXPECT_EQ(contract.entry, "Vantrell.exe");
    EXPECT_EQ(contract.publisherSha256, digest('a'));
    ASSERT_EQ(contract.files.size(), 2u);
    EXPECT_EQ(contract.files[0].name, "Vantrell.exe");
    EXPECT_EQ(contract.files[0].sha256, digest('1'));
    EXPECT_EQ(contract.files[0].bytes, 3u);
    EXPECT_EQ(contract.files[1].name, "lib/core.dll");
    EXPECT_EQ(contract.files[1].bytes, 0u);
    ASSERT_EQ(contract.archives.size(), 1u);
    EXPECT_EQ(contract.archives[0].name, "data-1.7z");
    EXPECT_EQ(contract.archives[0].bytes, 10u);
    EXPECT_EQ(contract.previousPublishersSha256,
              (std::vector<std::string>{digest('c'), digest('b')}));

    // A missing key reads as an empty list, yet an empty array in the document is refused; see the
    // row on no previous publishers.
    EXPECT_TRUE(parseContract(validContract().dump()).previousPublishersSha256.empty());
}

TEST(ParseContractTest, AcceptsTheEdgesOfEachRule) {
    const std::string name700 = "d/" + std::string(694, 'x') + ".dll";
    ASSERT_EQ(name700.size(), 700u);
    struct Case {
        const char* what;
        json contract;
    };
    // These sit on the allowed side of a rule. 9007199254740991 is 2^53 - 1, the end of the range
    // in which a double holds every integer, and the refusal test tries the next one. A reserved
    // name such as uninstall.exe only counts as the first component, so docs/uninstall.exe passes.
    const Case cases[] = {
        {"test product with its own entry", edited([](json& c) {
             // The product decides the entry name, and the entry must be among the files, so all
             // three values change together.
             c["product"] = "kestrin-vantrell-installer-test";
             c["entry"] = "installer-test-app.exe";
             c["files"][0]["name"] = "installer-test-app.exe";
         })},
        {"prerelease version", edited([](json& c) { c["version"] = "2.0.0-beta.3"; })},
        {"no archives", edited([](json& c) { c["archives"] = json::array(); })},
        {"one previous publisher",
         edited([](json& c) { c["previous_publishers_sha256"] = {digest('b')}; })},
        {"eight previous publishers", edited([](json& c) {
             c["previous_publishers_sha256"] = json::array();
             // Leaves out 'a', the digest of the current publisher, which may not appear among the
             // previous ones.
             for (char d : std::string("bcdef012")) {
                 c["previous_publishers_sha256"].push_back(digest(d));
             }
         })},
        {"space inside a component", withFile("a/b c")},
        {"non-ASCII names", withFile("数据/Ärger.dll")},
        {"reserved names only as a later component", withFile("docs/uninstall.exe")},
        {"a name of 700 bytes", withFile(name700)},
        {"largest member size",
         edited([](json& c) { c["files"][1]["bytes"] = 9007199254740991ULL; })},
        {"archive name with several dots", withArchive("data.part1.7z")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NO_THROW(parseContract(c.contract.dump()));
    }

    // The same name may be a file and an archive: each list has its own name set.
    json both = withArchive("shared.7z");
    both["files"].push_back({{"name", "shared.7z"}, {"bytes", 1}, {"sha256", digest('6')}});
    EXPECT_NO_THROW(parseContract(both.dump()));
}

TEST(ParseContractTest, RefusesAContractThatBreaksOneRule) {
    const std::string tooLongName = std::string(697, 'x') + ".dll";
    struct Case {
        const char* what;
        json contract;
    };
    // Rows that rename or replace something keep the rest consistent, so that another check does
    // not hide the one under test. Entry lookup is exact: a file vantrell.exe does not satisfy the
    // entry Vantrell.exe, although two files differing only in case do collide.
    const Case cases[] = {
        {"top level is an array", json::array({validContract()})},
        {"eighth key that is not the previous publishers",
         edited([](json& c) { c["comment"] = "x"; })},
        {"known key replaced by an unknown one", edited([](json& c) {
             // Removes one key and adds another, so the count stays at seven and only a check of
             // the key names can notice.
             c.erase("archives");
             c["archive"] = json::array();
         })},
        {"schema version 2", edited([](json& c) { c["schema_version"] = 2; })},
        {"schema version as float", edited([](json& c) { c["schema_version"] = 1.0; })},
        {"schema version as string", edited([](json& c) { c["schema_version"] = "1"; })},
        {"unknown product", edited([](json& c) { c["product"] = "kestrin-vantrell-x"; })},
        {"product as number", edited([](json& c) { c["product"] = 1; })},
        {"short version", edited([](json& c) { c["version"] = "1.2"; })},
        {"version with leading zero", edited([](json& c) { c["version"] = "1.03.0"; })},
        {"entry as number", edited([](json& c) { c["entry"] = 7; })},
        {"entry of another product", edited([](json& c) {
             // The file is renamed with the entry, so the entry is still listed and only its
             // mismatch with the product remains.
             c["entry"] = "Other.exe";
             c["files"][0]["name"] = "Other.exe";
         })},
        {"test product with the product's entry",
         edited([](json& c) { c["product"] = "kestrin-vantrell-installer-test"; })},
        {"entry not among the files",
         edited([](json& c) { c["files"][0]["name"] = "vantrell.exe"; })},
        {"publisher in upper case", edited([](json& c) { c["publisher_sha256"] = digest('A'); })},
        {"publisher too short",
         edited([](json& c) { c["publisher_sha256"] = std::string(63, 'a'); })},
        {"no previous publishers",
         edited([](json& c) { c["previous_publishers_sha256"] = json::array(); })},
        {"nine previous publishers", edited([](json& c) {
             c["previous_publishers_sha256"] = json::array();
             // Nine distinct digests, none equal to the publisher's, so the count is the only
             // fault.
             for (char d : std::string("bcdef0123")) {
                 c["previous_publishers_sha256"].push_back(digest(d));
             }
         })},
        {"previous publisher equal to the publisher",
         edited([](json& c) { c["previous_publishers_sha256"] = {digest('a')}; })},
        {"previous publisher listed twice", edited([](json& c) {
             c["previous_publishers_sha256"] = {digest('b'), digest('b')};
         })},
        {"previous publisher in upper case",
         edited([](json& c) { c["previous_publishers_sha256"] = {digest('B')}; })},
        {"previous publisher as number",
         edited([](json& c) { c["previous_publishers_sha256"] = {1}; })},
        {"previous publishers as string",
         edited([](json& c) { c["previous_publishers_sha256"] = digest('b'); })},
        {"no files", edited([](json& c) { c["files"] = json::array(); })},
        {"files as object", edited([](json& c) { c["files"] = c["files"][0]; })},
        {"archives missing", edited([](json& c) { c.erase("archives"); })},
        {"archives as null", edited([](json& c) { c["archives"] = nullptr; })},
        {"member with a fourth key", edited([](json& c) { c["files"][1]["mode"] = 420; })},
        {"member with an unknown key instead of sha256", edited([](json& c) {
             // The member still has three keys, so a count alone would let this through.
             c["files"][1].erase("sha256");
             c["files"][1]["hash"] = digest('2');
         })},
        {"member as string", edited([](json& c) { c["files"][1] = "lib/core.dll"; })},
        {"negative size", edited([](json& c) { c["files"][1]["bytes"] = -1; })},
        {"size as float", edited([](json& c) { c["files"][1]["bytes"] = 3.0; })},
        {"size as string", edited([](json& c) { c["files"][1]["bytes"] = "3"; })},
        {"size of 2^53", edited([](json& c) { c["files"][1]["bytes"] = 9007199254740992ULL; })},
        {"name as number", edited([](json& c) { c["files"][1]["name"] = 5; })},
        {"member digest in upper case",
         edited([](json& c) { c["files"][1]["sha256"] = digest('F'); })},
        {"empty name", withFile("")},
        {"dot component", withFile("a/./b")},
        {"empty component", withFile("a//b")},
        {"component ending in a dot", withFile("a/b.")},
        {"component ending in a space", withFile("a /b")},
        {"parent component", withFile("a/../b")},
        {"reserved device name", withFile("nul.txt")},
        {"reserved device name in a directory", withFile("lib/COM1.dll")},
        {"leading slash", withFile("/a")},
        {"trailing slash", withFile("a/")},
        {"backslash", withFile("a\\b")},
        {"colon", withFile("a:b")},
        {"asterisk", withFile("a*")},
        {"tab", withFile("a\tb")},
        {"NUL byte", withFile(std::string("a\0b", 3))},
        {"a name of 701 bytes", withFile("d/" + tooLongName)},
        {"same file in another letter case", edited([](json& c) {
             c["files"].push_back({{"name", "Lib/A.dll"}, {"bytes", 1}, {"sha256", digest('4')}});
             c["files"].push_back({{"name", "lib/a.dll"}, {"bytes", 1}, {"sha256", digest('4')}});
         })},
        {"same non-ASCII file in another letter case", edited([](json& c) {
             // Folding only A to Z would miss this pair; Ä and ä must be treated as one letter
             // because Windows file names ignore case there too.
             c["files"].push_back({{"name", "Ärger.dll"}, {"bytes", 1}, {"sha256", digest('4')}});
             c["files"].push_back({{"name", "äRGER.dll"}, {"bytes", 1}, {"sha256", digest('4')}});
         })},
        {"file where another file needs a directory", edited([](json& c) {
             // lib/core.dll in the base contract needs lib as a directory, and Lib is the same
             // name once case is folded.
             c["files"].push_back({{"name", "Lib"}, {"bytes", 1}, {"sha256", digest('4')}});
         })},
        {"file where a deeper file needs a directory", edited([](json& c) {
             // Here the clash is two levels down: A/B/c.txt needs a/b as a directory, so the check
             // has to cover more than the first component.
             c["files"].push_back({{"name", "a/b"}, {"bytes", 1}, {"sha256", digest('4')}});
             c["files"].push_back({{"name", "A/B/c.txt"}, {"bytes", 1}, {"sha256", digest('4')}});
         })},
        {"file named like the uninstaller", withFile("Uninstall.exe")},
        {"file inside a directory named like the maintenance program",
         withFile("Installer-Maintenance.EXE/x.dll")},
        {"file named like the install record", withFile(".Kestrin-Vantrell-Install.json")},
        {"file named like the payload marker", withFile(".payload-owner")},
        {"archive in a directory", withArchive("data/a.7z")},
        {"archive extension in upper case", withArchive("a.7Z")},
        {"archive named just the extension", withArchive(".7z")},
        {"archive of another kind", withArchive("a.zip")},
        {"archive listed twice in another letter case", withArchive("Data-1.7z")},
        {"archives as object", edited([](json& c) { c["archives"] = c["archives"][0]; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // dump() escapes the tab and the NUL byte, so such names arrive as valid JSON and fall to
        // the name rule, not to the syntax check.
        expectRefused(c.contract.dump());
    }
}

TEST(ParseContractTest, RefusesTextTheDocumentModelCannotShow) {
    struct Case {
        const char* what;
        std::string text;
    };
    // A json value keeps one entry per key and does not remember how a number was spelled, and
    // dump() throws on invalid UTF-8, so these faults have to be put into the text.
    // 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer holds. The doubled
    // backslash before ud800 leaves a JSON escape for the parser to decode.
    const Case cases[] = {
        {"not JSON", "Vantrell"},
        {"empty text", ""},
        {"comment", "/* contract */" + validContract().dump()},
        {"text after the object", validContract().dump() + "{}"},
        {"repeated top-level key",
         editedText(R"("product":"kestrin-vantrell")",
                    R"("product":"kestrin-vantrell","product":"kestrin-vantrell")")},
        {"repeated member key", editedText(R"("bytes":0)", R"("bytes":0,"bytes":0)")},
        {"schema version with exponent",
         editedText(R"("schema_version":1)", R"("schema_version":1e0)")},
        {"schema version with fraction",
         editedText(R"("schema_version":1)", R"("schema_version":1.0)")},
        {"size with exponent", editedText(R"("bytes":0)", R"("bytes":0e0)")},
        {"size beyond 64 bits", editedText(R"("bytes":0)", R"("bytes":18446744073709551616)")},
        {"invalid UTF-8 in a name", editedText("lib/core.dll", "lib/\xff.dll")},
        {"lone surrogate escape in a name", editedText("lib/core.dll", "lib/\\ud800.dll")},
        {"nesting a million levels deep", std::string(1000000, '[') + std::string(1000000, ']')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectRefused(c.text);
    }
}

TEST(ParseContractTest, SizeLimitIsCheckedOnTheRawText) {
    const std::string text = validContract().dump();
    // Whitespace keeps the padded text valid JSON, so only the length decides.
    const std::string atLimit = text + std::string(1048576 - text.size(), ' ');
    ASSERT_EQ(atLimit.size(), 1048576u);
    EXPECT_NO_THROW(parseContract(atLimit));
    expectRefused(atLimit + " ");
}

TEST(ParseContractTest, CaseFoldingOfNamesDoesNotDependOnTheLocale) {
    // The C library's wide lower-casing changes with the process locale ("Ä" stays "Ä" in the C
    // locale; "I" becomes a dotless i in a Turkish one). Names must collide alike everywhere.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "C.UTF-8", "tr_TR.UTF-8"}) {
        // A locale that is not installed returns null and is skipped, so how much of this runs
        // depends on the machine; the C locale is always there.
        if (std::setlocale(LC_ALL, locale) == nullptr) {
            continue;
        }
        SCOPED_TRACE(locale);
        for (const auto& [first, second] :
             {std::pair{"Ä.dll", "ä.dll"}, std::pair{"I.dll", "i.dll"},
              std::pair{"ΣΟΦΙΑ/x", "σοφια/x"}}) {
            SCOPED_TRACE(first);
            json contract = withFile(first);
            contract["files"].push_back({{"name", second}, {"bytes", 1}, {"sha256", digest('7')}});
            expectRefused(contract.dump());
            // The first name alone is accepted, so the refusal above comes from the clash and not
            // from the name.
            EXPECT_NO_THROW(parseContract(withFile(first).dump()));
        }
    }
    // The locale is process-wide and would carry over into later tests. The old name was copied
    // into a string because a later setlocale may overwrite the buffer it returned.
    std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
}  // namespace installer
