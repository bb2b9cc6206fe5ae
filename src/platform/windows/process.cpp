// Programs started by the system: the package elevated through the shell's "runas" verb, the
// product as the invoker with CreateProcessW; the process handle is waited on and its whole
// 32-bit exit code read.
#include "platform/process.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <algorithm>

namespace installer::platform {

namespace {

// The shell handed back no process although it reported success (it passed the file to
// something else): the start's outcome cannot be known.
constexpr int kNoProcessHandedBack = ERROR_PROCESS_ABORTED;

// Appends `text` as one argument under the C run-time's command-line rules: quoted, backslashes
// doubled where they precede a quotation mark.
void appendQuoted(std::wstring& commandLine, std::wstring_view text) {
    commandLine.push_back(L'"');
    std::size_t backslashes = 0;
    for (const wchar_t c : text) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        commandLine.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        commandLine.push_back(c);
    }
    commandLine.append(backslashes * 2, L'\\');
    commandLine.push_back(L'"');
}

}  // namespace

struct Process::State {
    HANDLE handle = nullptr;
    std::uint32_t id = 0;
    std::optional<std::uint32_t> exitCode;
    bool failed = false;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        if (handle != nullptr) {
            CloseHandle(handle);
        }
    }
};

Process::Process(std::unique_ptr<State> state) : state_(std::move(state)) {}
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;
Process::~Process() = default;

std::uint32_t Process::id() const {
    return state_->id;
}

bool Process::waitFailed() const {
    return state_->failed;
}

std::optional<std::uint32_t> Process::wait(std::optional<std::chrono::milliseconds> timeout) {
    State& state = *state_;
    if (state.exitCode || state.failed) {
        return state.exitCode;
    }
    // INFINITE itself is the only unlimited wait; a longer timeout is the longest finite one.
    const DWORD milliseconds = timeout
                                   ? static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(
                                         timeout->count(), 0, INFINITE - 1))
                                   : INFINITE;
    switch (WaitForSingleObject(state.handle, milliseconds)) {
        case WAIT_TIMEOUT:
            return std::nullopt;
        case WAIT_OBJECT_0:
            break;
        default:
            state.failed = true;
            return std::nullopt;
    }
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(state.handle, &exitCode)) {
        state.failed = true;
        return std::nullopt;
    }
    state.exitCode = exitCode;
    return state.exitCode;
}

StartOutcome startProcess(const ProcessStart& start) {
    StartOutcome outcome;
    // The shell would open a folder in a window of its own: only a file is a program here.
    const DWORD attributes = GetFileAttributesW(start.program.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        outcome.windowsError = static_cast<int>(GetLastError());
        return outcome;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        outcome.windowsError = ERROR_FILE_NOT_FOUND;
        return outcome;
    }
    const wchar_t* directory =
        start.workingDirectory.empty() ? nullptr : start.workingDirectory.c_str();
    auto state = std::make_unique<Process::State>();

    if (start.elevated) {
        // The shell may hand the verb to its extensions, which are COM objects: the calling
        // thread gets an apartment for the call (or keeps the one it has).
        const HRESULT com =
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        struct ComScope {
            bool initialised;
            ~ComScope() {
                if (initialised) {
                    CoUninitialize();
                }
            }
        } comScope{SUCCEEDED(com)};
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
        info.lpVerb = L"runas";
        info.lpFile = start.program.c_str();
        info.lpParameters = start.parameters.c_str();
        info.lpDirectory = directory;
        info.nShow = SW_SHOWNORMAL;
        if (!ShellExecuteExW(&info)) {
            outcome.windowsError = static_cast<int>(GetLastError());
            return outcome;
        }
        if (info.hProcess == nullptr) {
            outcome.windowsError = kNoProcessHandedBack;
            return outcome;
        }
        state->handle = info.hProcess;
        state->id = GetProcessId(info.hProcess);
    } else {
        std::wstring commandLine;
        appendQuoted(commandLine, start.program.native());
        if (!start.parameters.empty()) {
            commandLine.push_back(L' ');
            commandLine.append(start.parameters);
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        if (!CreateProcessW(start.program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                            nullptr, directory, &startup, &started)) {
            outcome.windowsError = static_cast<int>(GetLastError());
            return outcome;
        }
        CloseHandle(started.hThread);
        state->handle = started.hProcess;
        state->id = started.dwProcessId;
    }
    outcome.process.emplace(std::move(state));
    return outcome;
}

}  // namespace installer::platform
