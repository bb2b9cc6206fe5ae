#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

// A fresh folder on the Windows machine's system volume where the tests' Windows programs (the
// stand-in package installer and product) are copied and started. Linux: drive C of a fresh
// initialised Wine prefix, which WINEPREFIX names while the folder exists. Windows: a new folder
// under %TEMP%. Destruction deletes the folder. One at a time; not thread-safe.
namespace installer::test_support {

class WindowsProgramFolder {
  public:
    WindowsProgramFolder();
    ~WindowsProgramFolder();
    WindowsProgramFolder(const WindowsProgramFolder&) = delete;
    WindowsProgramFolder& operator=(const WindowsProgramFolder&) = delete;

    // The folder itself; subfolders may be made below it.
    const std::filesystem::path& root() const;

    // Copies the tests' Windows program `program` ("test-package-installer.exe") into
    // `directory` (created when missing). Returns the copy's path.
    std::filesystem::path copyProgram(const std::string& program,
                                      const std::filesystem::path& directory) const;

    // The path as a Windows program on that machine names it (UTF-8), e.g. "C:\pkg\x.exe".
    std::string windowsText(const std::filesystem::path& path) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Ends a started program at once, as the system ends a program that is killed: it gets no say
// and leaves no exit code of its own choosing. processId is what Process::id() gave.
void endProgram(std::uint32_t processId);

}  // namespace installer::test_support
