// A stand-in product for launch tests, run through Wine. It is started with no arguments (as the
// installer starts the product), so it reads what to do from "behaviour.txt" beside itself:
//   window <milliseconds>          shows a top-level window after the delay and keeps it shown
//   hidden-window <milliseconds>   creates its main window hidden, shows it after the delay
//   owned-dialog                   shows only a window owned by a hidden main window
//   exit <code>                    exits at once with the code, showing nothing
// A missing or unknown behaviour exits with 87 (invalid parameter).
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

static HWND createWindow(HWND owner) {
    WNDCLASSW windowClass;
    ZeroMemory(&windowClass, sizeof windowClass);
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = GetModuleHandleW(NULL);
    windowClass.lpszClassName = L"VantrellTestProduct";
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, L"VantrellTestProduct", L"Test product", WS_OVERLAPPEDWINDOW, 10, 10,
                           320, 200, owner, NULL, GetModuleHandleW(NULL), NULL);
}

static int runMessageLoop(void) {
    MSG message;
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

int wmain(void) {
    wchar_t path[4096];
    DWORD length = GetModuleFileNameW(NULL, path, 4000);
    while (length > 0 && path[length - 1] != L'\\')
        --length;
    wcscpy(path + length, L"behaviour.txt");
    char word[32] = "";
    unsigned long value = 0;
    FILE* behaviour = _wfopen(path, L"rb");
    if (behaviour == NULL)
        return 87;
    int fields = fscanf(behaviour, "%31s %lu", word, &value);
    fclose(behaviour);
    // One line per started copy, written once the behaviour is read: tests wait for it before
    // changing the behaviour, and count the copies.
    wcscpy(path + length, L"started.txt");
    FILE* started = _wfopen(path, L"ab");
    if (started != NULL) {
        fprintf(started, "%s\n", word);
        fclose(started);
    }
    if (fields == 2 && strcmp(word, "exit") == 0) {
        ExitProcess((UINT)value);
    }
    if (fields == 2 && (strcmp(word, "window") == 0 || strcmp(word, "hidden-window") == 0)) {
        DWORD delay = (DWORD)value;
        HWND window = NULL;
        if (strcmp(word, "hidden-window") == 0)
            window = createWindow(NULL);
        Sleep(delay);
        if (window == NULL)
            window = createWindow(NULL);
        ShowWindow(window, SW_SHOWNORMAL);
        UpdateWindow(window);
        return runMessageLoop();
    }
    if (fields >= 1 && strcmp(word, "owned-dialog") == 0) {
        HWND main = createWindow(NULL);
        HWND dialog = createWindow(main);
        ShowWindow(dialog, SW_SHOWNORMAL);
        return runMessageLoop();
    }
    return 87;
}
