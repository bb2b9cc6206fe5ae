/*
 * Turns the JSON text of a package contract into a checked PackageContract, and derives from it
 * the list of owned files and the install record. parseContract bounds the size, then
 * parseValidatedDocument does the work, its helpers throwing through require on a broken rule.
 * Each member is checked alone and against the folded names already seen in its list. Rules that
 * span the whole file list run last, when those names are complete.
 */
#include "install/package_contract.h"

#include <array>
#include <filesystem>
#include <set>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "foundation/checked_json.h"
#include "foundation/compact_json.h"
#include "foundation/package_names.h"
#include "foundation/value_rules.h"
#include "install/install_failures.h"
#include "install/member_name_rule.h"

namespace installer {

namespace {

using install_failures::contractInvalid;
using nlohmann::json;

// Deepest nesting of any parser event; the members of the top-level object are at depth 1.
constexpr int kMaxContractDepth = 8;
constexpr std::size_t kMaxPreviousPublishers = 8;
// The required keys: schema_version, product, version, entry, publisher_sha256, files and
// archives. A new required key must be counted here as well as read below.
constexpr std::size_t kTopLevelKeys = 7;
constexpr std::size_t kMemberKeys = 3;

// Compared with folded names, so an entry here takes effect only if it is itself lower-case.
constexpr std::array<std::string_view, 4> kReservedFirstComponents = {
    kInstallRecordFileName, kMaintenanceProgramName, kUninstallProgramName,
    kPayloadOwnerMarkerName};

json parseDocument(std::string_view text) {
    return parseCheckedJson(text, kMaxContractDepth, [](JsonRefusal) { throw contractInvalid(); });
}

void require(bool condition) {
    if (!condition) {
        throw contractInvalid();
    }
}

// The first path component of a folded name, or the whole name.
std::string_view firstComponent(std::string_view name) {
    return name.substr(0, name.find('/'));
}

// Looks at the first component only: "Uninstall.exe/x" folds to "uninstall.exe/x" and is refused,
// while "sub/uninstall.exe" passes.
bool isReservedFirstComponent(std::string_view foldedName) {
    const std::string_view first = firstComponent(foldedName);
    for (std::string_view reserved : kReservedFirstComponents) {
        if (first == reserved) {
            return true;
        }
    }
    return false;
}

// The caller keeps foldedNames for one whole list; each accepted name is added to it. A missing
// key or a non-string value makes at() or get() throw a json::exception, which parseContract
// translates.
ContractMember parseMember(const json& element, bool archive, std::set<std::string>& foldedNames) {
    require(element.is_object() && element.size() == kMemberKeys);
    // Without this test get() would convert silently, and a size of 1.5 would be accepted as 1.
    require(element.at("bytes").is_number_unsigned());
    ContractMember member;
    member.name = element.at("name").get<std::string>();
    member.sha256 = element.at("sha256").get<std::string>();
    member.bytes = element.at("bytes").get<std::uint64_t>();
    require(isValidMemberName(member.name) && isSha256Hex(member.sha256) &&
            member.bytes <= kMaxMemberBytes);

    const std::optional<std::string> folded = foldMemberName(member.name);
    require(folded.has_value());
    // insert reports false for a name already present, so "Lib/A.dll" after "lib/a.dll" is
    // refused.
    require(foldedNames.insert(*folded).second);
    require(!isReservedFirstComponent(*folded));

    // An archive is a bare file name with the archive extension; files may lie in subdirectories.
    if (archive) {
        require(member.name.find('/') == std::string::npos &&
                std::filesystem::path(member.name).extension() == kArchiveExtension);
    }
    return member;
}

std::vector<ContractMember> parseMembers(const json& list, bool archive,
                                         std::set<std::string>& foldedNames) {
    require(list.is_array());
    std::vector<ContractMember> members;
    members.reserve(list.size());
    for (const json& element : list) {
        members.push_back(parseMember(element, archive, foldedNames));
    }
    return members;
}

PackageContract parseValidatedDocument(std::string_view text) {
    const json root = parseDocument(text);
    require(root.is_object());
    const bool hasPrevious = root.contains("previous_publishers_sha256");
    // The exact count, together with at() succeeding for each known key, is what rules out unknown
    // keys: 7 members, or 8 with the optional one.
    require(root.size() == kTopLevelKeys + (hasPrevious ? 1 : 0));
    const json& schema = root.at("schema_version");
    // A schema version written as 1.0 is a floating-point number to the parser and is refused.
    require(schema.is_number_unsigned() && schema.get<std::uint64_t>() == 1);

    PackageContract contract;
    contract.product = root.at("product").get<std::string>();
    contract.version = root.at("version").get<std::string>();
    contract.entry = root.at("entry").get<std::string>();
    contract.publisherSha256 = root.at("publisher_sha256").get<std::string>();

    const bool testProduct = contract.product == kTestProductId;
    require(testProduct || contract.product == kProductId);
    require(isSha256Hex(contract.publisherSha256));
    validateVersion(contract.version, false);
    require(isValidMemberName(contract.entry));

    if (hasPrevious) {
        const json& previous = root.at("previous_publishers_sha256");
        require(previous.is_array() && !previous.empty() &&
                previous.size() <= kMaxPreviousPublishers);
        for (const json& element : previous) {
            require(element.is_string());
            const std::string& fingerprint = element.get_ref<const std::string&>();
            require(isSha256Hex(fingerprint) && fingerprint != contract.publisherSha256);
            // The pairwise search stays cheap because the list holds at most 8 fingerprints, which
            // makes 28 comparisons.
            for (const std::string& earlier : contract.previousPublishersSha256) {
                require(fingerprint != earlier);
            }
            contract.previousPublishersSha256.push_back(fingerprint);
        }
    }

    // The entry is fixed per product, so the document cannot choose another program to be started.
    require(contract.entry == (testProduct ? kTestProductEntryName : kProductEntryName));

    // Files and archives get separate sets, so a name may occur once in each list.
    std::set<std::string> foldedFileNames;
    contract.files = parseMembers(root.at("files"), false, foldedFileNames);
    std::set<std::string> foldedArchiveNames;
    contract.archives = parseMembers(root.at("archives"), true, foldedArchiveNames);

    require(!contract.files.empty());
    bool entryListed = false;
    // Compared exactly, not folded: the entry must be listed with the same letter case.
    for (const ContractMember& file : contract.files) {
        entryListed = entryListed || file.name == contract.entry;
    }
    require(entryListed);

    // No file may lie where another file needs a directory ("a" beside "a/b"), in any case.
    for (const std::string& name : foldedFileNames) {
        // Tries each proper parent: for "a/b/c" first "a", then "a/b". Neither may itself be a
        // listed file.
        for (std::size_t slash = name.find('/'); slash != std::string::npos;
             slash = name.find('/', slash + 1)) {
            require(!foldedFileNames.contains(name.substr(0, slash)));
        }
    }
    return contract;
}

}  // namespace

PackageContract parseContract(std::string_view text) {
    if (text.size() > kMaxContractBytes) {
        throw contractInvalid();
    }
    // json::exception covers absent keys and wrong types. A PreflightError is replaced too, so
    // that one raised by validateVersion does not surface with its own code.
    try {
        return parseValidatedDocument(text);
    } catch (const PreflightError&) {
        throw contractInvalid();
    } catch (const json::exception&) {
        throw contractInvalid();
    }
}

void checkMemberName(std::string_view name) {
    if (!isValidMemberName(name)) {
        throw install_failures::productOrContractInvalid();
    }
}

// The order matters: installRecordText writes this list into a record that is compared byte for
// byte.
std::vector<std::string> ownedFileNames(const PackageContract& contract) {
    std::vector<std::string> names;
    names.reserve(contract.files.size() + 2);
    for (const ContractMember& file : contract.files) {
        names.push_back(file.name);
    }
    names.emplace_back(kMaintenanceProgramName);
    names.emplace_back(kUninstallProgramName);
    return names;
}

std::string installRecordText(const PackageContract& contract) {
    // nlohmann::json keeps object keys sorted, so the record's key order comes from the names and
    // not from the order written here.
    return compactJson(json{{"owned_files", ownedFileNames(contract)},
                            {"product", contract.product},
                            {"schema_version", 1},
                            {"version", contract.version}});
}

}  // namespace installer
