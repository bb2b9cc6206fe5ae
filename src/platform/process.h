#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// Starting Windows programs and waiting for them. Windows: ShellExecuteExW with the "runas" verb
// (elevated) or CreateProcessW (as the invoker); WaitForSingleObject and GetExitCodeProcess.
// Linux: the program runs through Wine, started with posix_spawn from an argument vector (never a
// shell or a cmd command line: a path may hold "&"), WINEPREFIX passed on. Wine has no elevation
// prompt, and it hands a Unix parent only the low 8 bits of an exit code; so an elevated start (a
// package installer, whose exit code is its outcome) runs through a small Windows-side runner of
// our own that starts the program, waits and prints its full 32-bit exit code and a start
// failure's Windows error number for the host to read (id() is then the runner's). A start as the
// invoker runs "wine <program>" itself, so that id() is the program's own and its windows carry
// it; the parameter string is handed to Wine as one argument, and an exit code arrives as its low
// 8 bits. A program once spawned is always handed back as started: where the kernel
// gives no process descriptor (pidfd_open missing or refused), the waits ask the pid instead. Any
// worker thread; start does not wait for the program, the waits block.
namespace installer::platform {

// A started program; destroying it closes the handle, never ends the program.
class Process {
  public:
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    Process(Process&&) noexcept;
    Process& operator=(Process&&) noexcept;
    ~Process();

    // The process identifier windows are matched against (top_level_windows.h).
    std::uint32_t id() const;

    // Waits up to `timeout` (no limit when empty). The program's 32-bit exit code once it has
    // ended; empty optional while it still runs. Throws nothing; a wait or exit code that cannot
    // be read is reported as waitFailed().
    std::optional<std::uint32_t> wait(std::optional<std::chrono::milliseconds> timeout);
    bool waitFailed() const;

    // The system's side of a started process; only the implementation creates one.
    struct State;
    explicit Process(std::unique_ptr<State> state);

  private:
    std::unique_ptr<State> state_;
};

struct ProcessStart {
    std::filesystem::path program;
    // The Windows parameter string handed to the program as it is ("/S /D=C:\Program Files\X"):
    // never split, quoted or read by a shell here.
    std::wstring parameters;
    std::filesystem::path workingDirectory;
    bool elevated = false;  // the "runas" verb on Windows
};

struct StartOutcome {
    std::optional<Process> process;  // set when the program was started
    // When it was not: the Windows error number (1223 the user declined elevation, 5 / 740 /
    // 1260 elevation refused, 2 program missing, ...).
    int windowsError = 0;
};

StartOutcome startProcess(const ProcessStart& start);

}  // namespace installer::platform
