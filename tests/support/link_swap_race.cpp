/*
 * Runs a victim's file operations against a second user who keeps swapping directories for links,
 * and records trees so that changes can be reported. raceAgainstLinkSwaps() repeats the victim's
 * rounds on a thread while a child process does the swapping, then gathers both counts.
 * snapshotTree() and describeChanges() work apart from the race: two snapshots of a tree go in,
 * and a readable difference comes out.
 */
#include "support/link_swap_race.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "foundation/sha256.h"
#include "support/unprivileged_child.h"

namespace installer::test_support {

RaceCounts raceAgainstLinkSwaps(const std::vector<LinkSwap>& swaps,
                                std::chrono::milliseconds duration,
                                const std::function<void()>& victimRound) {
    // Several names to move the swapped directory aside to: when the victim makes the directory
    // again while it is aside (it creates a missing root's parents), that copy cannot be put
    // back, and the next swap needs a free name.
    constexpr int kAsideNames = 32;
    struct Names {
        std::string swapped, target;
        std::vector<std::string> asides;
    };
    // Built before the thread starts and the child is forked, so the loop only passes on finished
    // strings: a lock held by the victim thread at the fork would stay held in the child. For /t/a
    // the aside names run from /t/a.aside0 to /t/a.aside31.
    std::vector<Names> names;
    for (const LinkSwap& swap : swaps) {
        Names each{swap.swapped.string(), swap.linkTarget.string(), {}};
        for (int index = 0; index < kAsideNames; ++index) {
            each.asides.push_back(each.swapped + ".aside" + std::to_string(index));
        }
        names.push_back(std::move(each));
    }

    // victimRounds needs no atomic: only the victim thread writes it, and it is read after join().
    // An exception that leaves victimRound would end the process, as nothing on that thread
    // catches it.
    RaceCounts counts;
    std::atomic<bool> stop{false};
    std::thread victim([&] {
        while (!stop.load()) {
            victimRound();
            ++counts.victimRounds;
        }
    });
    // The child has its own memory, so its swap count comes back as text and is parsed at the end.
    std::string attacker;
    try {
        attacker = runAsUnprivilegedUser([&] {
            // Only system calls on prepared names in the loop: the child shares nothing with
            // the victim thread it was forked beside.
            long made = 0;
            // The child goes by the clock, since it would not see the parent set stop.
            const auto end = std::chrono::steady_clock::now() + duration;
            while (std::chrono::steady_clock::now() < end) {
                for (const Names& each : names) {
                    const char* aside = nullptr;
                    for (const std::string& candidate : each.asides) {
                        if (::rename(each.swapped.c_str(), candidate.c_str()) == 0) {
                            aside = candidate.c_str();
                            break;
                        }
                        // These two errors mean the aside name is taken by a directory with
                        // content, so the next name is tried. Others, such as a missing swapped
                        // directory, would fail for each name.
                        if (errno != EEXIST && errno != ENOTEMPTY) {
                            break;
                        }
                    }
                    if (aside == nullptr) {
                        continue;
                    }
                    // Fails when the victim has made the directory again since the rename; that
                    // try is not counted. The yields below leave the link standing for a while so
                    // that the victim can run into it.
                    if (::symlink(each.target.c_str(), each.swapped.c_str()) == 0) {
                        ++made;
                        for (int spin = 0; spin < 200; ++spin) {
                            ::sched_yield();
                        }
                        ::unlink(each.swapped.c_str());
                    }
                    // Fails when the victim made the directory again meanwhile; that aside
                    // name then stays taken.
                    ::rename(aside, each.swapped.c_str());
                }
                ::sched_yield();
            }
            return std::to_string(made);
        });
    } catch (...) {
        // The thread must be joined before the exception goes on, because destroying a joinable
        // std::thread ends the process.
        stop = true;
        victim.join();
        throw;
    }
    stop = true;
    victim.join();
    counts.swaps = std::stol(attacker);
    return counts;
}

TreeSnapshot snapshotTree(const std::filesystem::path& root) {
    TreeSnapshot snapshot;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        struct stat info {};
        // An entry that vanished after the iterator found it is left out.
        if (::lstat(item.path().c_str(), &info) != 0) {
            continue;
        }
        EntryFacts facts;
        // Sockets, pipes and devices become 'o' and are not opened, as reading a pipe could block.
        facts.kind = S_ISREG(info.st_mode)   ? 'f'
                     : S_ISDIR(info.st_mode) ? 'd'
                     : S_ISLNK(info.st_mode) ? 'l'
                                             : 'o';
        facts.size = static_cast<unsigned long long>(info.st_size);
        facts.inode = static_cast<unsigned long long>(info.st_ino);
        // 2 s and 5 ns become 2000000005.
        facts.mtimeNanoseconds =
            static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
        facts.mode = info.st_mode & 07777;
        if (facts.kind == 'f') {
            std::ifstream in(item.path(), std::ios::binary);
            facts.digest = sha256Hex(std::string(std::istreambuf_iterator<char>(in), {}));
        } else if (facts.kind == 'l') {
            facts.digest = std::filesystem::read_symlink(item.path()).string();
        }
        snapshot[std::filesystem::relative(item.path(), root).string()] = facts;
    }
    return snapshot;
}

// A renamed entry gives two lines, one removed and one created. Only sizes are printed for a
// change, so "size 10 -> 10" means that another fact differs, such as the mode or digest.
std::string describeChanges(const TreeSnapshot& before, const TreeSnapshot& after) {
    std::string text;
    for (const auto& [name, facts] : before) {
        const auto found = after.find(name);
        if (found == after.end()) {
            text += "removed or renamed: " + name + "\n";
        } else if (!(found->second == facts)) {
            text += "changed: " + name + " (size " + std::to_string(facts.size) + " -> " +
                    std::to_string(found->second.size) + ")\n";
        }
    }
    for (const auto& [name, facts] : after) {
        if (!before.contains(name)) {
            text += "created: " + name + "\n";
        }
    }
    return text;
}

}  // namespace installer::test_support
