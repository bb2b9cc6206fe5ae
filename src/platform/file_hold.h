#pragma once

#include <filesystem>
#include <memory>
#include <optional>

// A verified file held open for reading so that what was verified is what gets used. Windows: the
// file is opened with read-only sharing (no writer, rename or delete while held). Linux: the file
// is opened read-only without following a final link, and taking a read lease on it proves that
// no process has it open for writing at that moment (the lease is then given back, so no writer
// is ever stalled or signalled); Linux cannot keep later writers out, so `unchanged` compares the
// held file's device, inode, size and modification time with those at the time it was taken.
// Any thread; blocks for the open.
namespace installer::platform {

class FileHold {
  public:
    // Holds `path`; empty optional when it cannot be opened, is not a regular file, or another
    // process has it open for writing.
    static std::optional<FileHold> take(const std::filesystem::path& path);

    FileHold(FileHold&&) noexcept;
    FileHold& operator=(FileHold&&) noexcept;
    ~FileHold();

    const std::filesystem::path& path() const;
    // True while the path still names the held file with the size and modification time it had
    // when taken (always true on Windows, where the sharing mode keeps writers out).
    bool unchanged() const;

  private:
    struct State;
    explicit FileHold(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace installer::platform
