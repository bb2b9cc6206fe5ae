#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace installer::test_support {

// One place a hostile second user can change: `swapped` lies in a directory that user may write
// (not sticky), so they can move it aside and put a link to `linkTarget` under its name.
struct LinkSwap {
    std::filesystem::path swapped;
    std::filesystem::path linkTarget;
};

// How a race went: rounds of the victim's operations, and link swaps the other user made.
struct RaceCounts {
    long victimRounds = 0;
    long swaps = 0;
};

// Races the other user (runAsUnprivilegedUser: uid 65534 when the tests run as root) against the
// victim for `duration`: the other user keeps moving each `swapped` aside, putting the link in
// its place and moving it back, while `victimRound` runs again and again on a thread of this
// process (its failures are its own to catch). Every `swapped` is back in place at the end.
// Everything the other user touches must be reachable by uid 65534. Call from the test's main
// thread.
RaceCounts raceAgainstLinkSwaps(const std::vector<LinkSwap>& swaps,
                                std::chrono::milliseconds duration,
                                const std::function<void()>& victimRound);

// What a tree holds, as lstat and the bytes say (links are never followed): for every name
// below `root`, its kind, size, inode, modification time, mode and a digest of its content (or
// of the link's target text).
struct EntryFacts {
    char kind = '?';
    unsigned long long size = 0;
    unsigned long long inode = 0;
    long long mtimeNanoseconds = 0;
    unsigned mode = 0;
    std::string digest;
    bool operator==(const EntryFacts&) const = default;
};
using TreeSnapshot = std::map<std::string, EntryFacts>;
TreeSnapshot snapshotTree(const std::filesystem::path& root);

// The differences between two snapshots, one line each ("" when equal), for assertion messages.
std::string describeChanges(const TreeSnapshot& before, const TreeSnapshot& after);

}  // namespace installer::test_support
