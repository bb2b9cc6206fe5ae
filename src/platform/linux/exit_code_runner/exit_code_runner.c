// The exit-code runner: a Windows program the Linux host starts through Wine in place of a
// program whose full exit code it needs (Wine hands a Unix parent only the low 8 bits).
//
//   vantrell-exit-code-runner.exe <program> <parameter string>
//
// Starts <program> with CreateProcessW, the command line being the quoted program path, one
// space and the parameter string unchanged. Writes one line to standard output as soon as the
// start is decided, and a second one when the program has ended:
//   "started <process id>"   then   "exit <32-bit exit code, unsigned decimal>"
//   "start-error <Windows error number>"              (the program could not be started)
//   "wait-error <Windows error number>"               (its end or exit code could not be read)
// Lines end with "\n" and are written unbuffered, so the host can read the first line while the
// program runs. The runner's own exit code carries no meaning.
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

static void writeLine(const char* text) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    DWORD length = (DWORD)strlen(text);
    while (length > 0 && WriteFile(output, text, length, &written, NULL) && written > 0) {
        text += written;
        length -= written;
    }
}

static void report(const char* what, unsigned long value) {
    char line[64];
    snprintf(line, sizeof line, "%s %lu\n", what, value);
    writeLine(line);
}

// Appends s as one argument under the command-line rules of the C run-time: quoted, with
// backslashes doubled where they precede a quotation mark.
static size_t appendQuoted(wchar_t* out, const wchar_t* s) {
    size_t n = 0;
    size_t backslashes = 0;
    out[n++] = L'"';
    for (; *s != L'\0'; ++s) {
        if (*s == L'\\') {
            ++backslashes;
            continue;
        }
        size_t repeat = *s == L'"' ? backslashes * 2 + 1 : backslashes;
        for (size_t i = 0; i < repeat; ++i)
            out[n++] = L'\\';
        backslashes = 0;
        out[n++] = *s;
    }
    for (size_t i = 0; i < backslashes * 2; ++i)
        out[n++] = L'\\';
    out[n++] = L'"';
    return n;
}

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        report("start-error", ERROR_INVALID_PARAMETER);
        return 2;
    }
    const wchar_t* program = argv[1];
    const wchar_t* parameters = argv[2];
    // Quoting at most doubles the path and adds three characters; the parameters come unchanged.
    size_t capacity = wcslen(program) * 2 + 4 + wcslen(parameters) + 1;
    wchar_t* commandLine = (wchar_t*)HeapAlloc(GetProcessHeap(), 0, capacity * sizeof(wchar_t));
    if (commandLine == NULL) {
        report("start-error", ERROR_NOT_ENOUGH_MEMORY);
        return 2;
    }
    size_t n = appendQuoted(commandLine, program);
    if (parameters[0] != L'\0') {
        commandLine[n++] = L' ';
        wcscpy(commandLine + n, parameters);
    } else {
        commandLine[n] = L'\0';
    }

    STARTUPINFOW startup;
    PROCESS_INFORMATION process;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    ZeroMemory(&process, sizeof process);
    if (!CreateProcessW(program, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                        &process)) {
        report("start-error", GetLastError());
        return 2;
    }
    CloseHandle(process.hThread);
    report("started", process.dwProcessId);

    DWORD exitCode = 0;
    if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0) {
        report("wait-error", GetLastError());
        return 2;
    }
    if (!GetExitCodeProcess(process.hProcess, &exitCode)) {
        report("wait-error", GetLastError());
        return 2;
    }
    CloseHandle(process.hProcess);
    report("exit", exitCode);
    return 0;
}
