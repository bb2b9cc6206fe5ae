// A stand-in package installer for tests, run through Wine. It appends its command line (as
// UTF-8, one line) to "arguments.txt" beside itself and exits with the code written in decimal in
// "exit-code.txt" beside itself (0 when that file is missing). The exit code may be any unsigned
// 32-bit value, so codes above 255 show whether the full code reaches the host. When a
// "latest.ini" lies beside it, it copies it to the product's diagnostics log
// C:\ProgramData\kestrin-vantrell-installer-logs\latest.ini first, written now, as a failing
// package does.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

static void besideSelf(const wchar_t* name, wchar_t* out, DWORD capacity) {
    DWORD length = GetModuleFileNameW(NULL, out, capacity);
    wchar_t* slash = NULL;
    for (DWORD i = 0; i < length; ++i) {
        if (out[i] == L'\\' || out[i] == L'/')
            slash = out + i;
    }
    if (slash == NULL) {
        wcscpy(out, name);
    } else {
        wcscpy(slash + 1, name);
    }
}

int wmain(void) {
    wchar_t path[4096];
    besideSelf(L"arguments.txt", path, 4000);
    const wchar_t* commandLine = GetCommandLineW();
    int bytes = WideCharToMultiByte(CP_UTF8, 0, commandLine, -1, NULL, 0, NULL, NULL);
    char* utf8 = (char*)malloc((size_t)bytes + 1);
    WideCharToMultiByte(CP_UTF8, 0, commandLine, -1, utf8, bytes, NULL, NULL);
    FILE* arguments = _wfopen(path, L"ab");
    if (arguments != NULL) {
        fputs(utf8, arguments);
        fputs("\n", arguments);
        fclose(arguments);
    }
    free(utf8);

    besideSelf(L"latest.ini", path, 4000);
    if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {
        CreateDirectoryW(L"C:\\ProgramData\\kestrin-vantrell-installer-logs", NULL);
        const wchar_t* log = L"C:\\ProgramData\\kestrin-vantrell-installer-logs\\latest.ini";
        CopyFileW(path, log, FALSE);
        // A copy keeps the source's write time; a package writes its log now, during its run.
        HANDLE written = CreateFileW(log, FILE_WRITE_ATTRIBUTES, 0, NULL, OPEN_EXISTING, 0, NULL);
        if (written != INVALID_HANDLE_VALUE) {
            FILETIME now;
            GetSystemTimeAsFileTime(&now);
            SetFileTime(written, NULL, NULL, &now);
            CloseHandle(written);
        }
    }

    unsigned long exitCode = 0;
    besideSelf(L"exit-code.txt", path, 4000);
    FILE* code = _wfopen(path, L"rb");
    if (code != NULL) {
        if (fscanf(code, "%lu", &exitCode) != 1)
            exitCode = 0;
        fclose(code);
    }
    ExitProcess((UINT)exitCode);
}
