// Test tool run under Wine: starts a Windows program with a parameter string, waits for it and
// prints its full 32-bit exit code (Wine hands a Unix parent only the low eight bits).
//   exit-code-runner.exe <program> <parameters>
// Prints the decimal exit code and exits 0, or exits 1 when the program cannot be run.
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        fputs("usage: exit-code-runner <program> <parameters>\n", stderr);
        return 1;
    }
    size_t units = wcslen(argv[1]) + wcslen(argv[2]) + 4;
    wchar_t* commandLine = calloc(units, sizeof(wchar_t));
    if (!commandLine) {
        return 1;
    }
    swprintf(commandLine, units, L"\"%ls\" %ls", argv[1], argv[2]);
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(argv[1], commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                        &process)) {
        fprintf(stderr, "cannot start the program: error %lu\n", GetLastError());
        return 1;
    }
    DWORD exitCode = 0;
    if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.hProcess, &exitCode)) {
        return 1;
    }
    printf("%lu\n", exitCode);
    return 0;
}
