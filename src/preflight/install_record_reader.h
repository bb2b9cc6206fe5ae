#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

// The install record the package installer leaves at the top of an install directory
// (".kestrin-vantrell-install.json"), read from its bytes. Pure functions: nothing here touches
// the disk, so they can be fed arbitrary input. Any thread.
namespace installer {

// Records deeper than this (containers around a value) are refused.
inline constexpr int kMaxInstallRecordDepth = 8;

// A record whose structure has been checked. The owned files are kept as the document gives
// them: each one is checked in turn by ownedFileName while the directory is inspected.
struct InstallRecordDocument {
    std::string version;                     // installed version, not yet validated
    std::vector<nlohmann::json> ownedFiles;  // non-empty, in record order
    bool listsMaintenanceProgram = false;    // one owned file is the string of the program's name
};

// Parses `bytes` (strict JSON, a key repeated within one object and nesting deeper than
// kMaxInstallRecordDepth refused) and checks the structure: one object of exactly the keys
// "schema_version" (non-negative integer, 1), "product" (equal to `productId`), "version"
// (string) and "owned_files" (non-empty array). Raises std::invalid_argument naming the fault,
// and nothing else.
InstallRecordDocument readInstallRecord(std::string_view bytes, std::string_view productId);

// One element of "owned_files" as a relative path with "/" separators: a non-empty string
// without NUL, "\", ":", CR or LF, not absolute, not the record's own file name, and with no
// ".", ".." or empty component. Returns it; raises std::invalid_argument otherwise.
std::string ownedFileName(const nlohmann::json& element);

}  // namespace installer
