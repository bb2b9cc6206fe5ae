// The product's maintenance program, installed as "installer-maintenance.exe". It carries the
// package contract as resource 101 of type RCDATA (the installer reads it from the signed file to
// verify the installation) and offers to remove the product through the uninstaller beside it.
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#include <windows.h>

#include <wchar.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int show) {
    (void)instance;
    (void)previous;
    (void)commandLine;
    (void)show;
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return 2;
    }
    wchar_t* slash = wcsrchr(path, L'\\');
    if (!slash || (size_t)(slash - path) + 16 >= MAX_PATH) {
        return 2;
    }
    wcscpy(slash + 1, L"uninstall.exe");
    if (MessageBoxW(NULL, L"要从此电脑移除 Vantrell企业版 吗？", L"Vantrell企业版 维护",
                    MB_YESNO | MB_ICONQUESTION) != IDYES) {
        return 1;
    }
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    wchar_t commandText[MAX_PATH + 8];
    swprintf(commandText, MAX_PATH + 8, L"\"%ls\" /S", path);
    if (!CreateProcessW(path, commandText, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
        return 2;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 2;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return (int)exitCode;
}
