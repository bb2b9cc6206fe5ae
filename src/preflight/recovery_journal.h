#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The recovery journal ("journal.json") the package installer keeps in the transaction directory
// while it works, read from its bytes. Pure: nothing here touches the disk. Any thread.
namespace installer {

inline constexpr std::size_t kMaxRecoveryJournalBytes = 4194304;
inline constexpr std::string_view kRecoveryJournalFileName = "journal.json";

// Parses `bytes` as one JSON object and checks the three fields this installer relies on;
// other fields are ignored. "schema" must be the integer 1, "target" the string
// `targetIdentity` exactly (the directoryIdentity of the install directory), and "old" null (a
// first installation: returns nothing) or an object whose "version" is a string (returned: the
// version installed before the transaction). Raises std::invalid_argument naming the fault, and
// nothing else.
std::optional<std::string> readRecoveryJournal(std::string_view bytes,
                                               std::string_view targetIdentity);

}  // namespace installer
