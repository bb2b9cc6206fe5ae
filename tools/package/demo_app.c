// The demo application the package installs as the product's entry program: one top-level
// window titled "Vantrell企业版" that says which version is installed. Closing it ends the program.
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#include <windows.h>

#ifndef VANTRELL_VERSION_TEXT
#error "VANTRELL_VERSION_TEXT must name the release version"
#endif
// Two steps are needed because ## pastes its operand unexpanded: WIDE first expands
// VANTRELL_VERSION_TEXT, say to "1.2.0", and WIDEN_TEXT then makes L"1.2.0". Used directly,
// WIDEN_TEXT would yield the unknown name LVANTRELL_VERSION_TEXT.
#define WIDEN_TEXT(x) L##x
#define WIDE(x) WIDEN_TEXT(x)

// Set once before the window exists, read by each paint and deleted on WM_DESTROY. NULL makes
// painting keep the context's default font.
static HFONT textFont = NULL;

static int CALLBACK noteFamily(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD type,
                               LPARAM found) {
    (void)font;
    (void)metrics;
    (void)type;
    *(BOOL*)found = TRUE;
    // Zero stops the enumeration, as one match already proves the family is installed.
    return 0;
}

// A font with Chinese glyphs: the system's own on Windows, a Noto CJK font where Wine finds one
// through the host's fonts. NULL (the default font) when none is installed.
static HFONT chineseFont(void) {
    static const wchar_t* const families[] = {L"Microsoft YaHei UI", L"Microsoft YaHei",
                                              L"Noto Sans CJK SC"};
    HDC screen = GetDC(NULL);
    HFONT chosen = NULL;
    // The families are tried in order of preference. One that is missing, or whose font cannot be
    // created, leaves chosen NULL and the next is tried.
    for (size_t index = 0; index < sizeof families / sizeof families[0] && !chosen; ++index) {
        LOGFONTW wanted = {0};
        wanted.lfCharSet = DEFAULT_CHARSET;
        lstrcpynW(wanted.lfFaceName, families[index], LF_FACESIZE);
        BOOL found = FALSE;
        // CreateFontIndirectW silently substitutes another font for an unknown face name, so the
        // family's presence is checked first.
        EnumFontFamiliesExW(screen, &wanted, noteFamily, (LPARAM)&found, 0);
        if (found) {
            // A negative height asks for 24 units of character height, without internal leading.
            wanted.lfHeight = -24;
            wanted.lfWeight = FW_NORMAL;
            wanted.lfQuality = CLEARTYPE_QUALITY;
            chosen = CreateFontIndirectW(&wanted);
        }
    }
    ReleaseDC(NULL, screen);
    return chosen;
}

static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            // BeginPaint also validates the update region; without it WM_PAINT would keep coming.
            HDC context = BeginPaint(window, &paint);
            RECT area;
            GetClientRect(window, &area);
            const wchar_t* text = L"Vantrell企业版 " WIDE(VANTRELL_VERSION_TEXT) L" 已安装。";
            HGDIOBJ previousFont = textFont ? SelectObject(context, textFont) : NULL;
            DrawTextW(context, text, -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            // The font must be out of the context before WM_DESTROY can delete it.
            if (previousFont) {
                SelectObject(context, previousFont);
            }
            EndPaint(window, &paint);
            return 0;
        }
        case WM_DESTROY:
            if (textFont) {
                DeleteObject(textFont);
                textFont = NULL;
            }
            // Posts the WM_QUIT that makes GetMessageW return 0 and ends the loop in wWinMain.
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int show) {
    (void)previous;
    (void)commandLine;
    WNDCLASSW windowClass = {0};
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    windowClass.lpszClassName = L"VantrellDemoApplication";
    if (!RegisterClassW(&windowClass)) {
        return 1;
    }
    textFont = chineseFont();
    HWND window =
        CreateWindowExW(0, windowClass.lpszClassName, L"Vantrell企业版", WS_OVERLAPPEDWINDOW,
                        CW_USEDEFAULT, CW_USEDEFAULT, 640, 400, NULL, NULL, instance, NULL);
    if (!window) {
        return 1;
    }
    // A launcher may pass SW_HIDE, which would leave the program running with no visible window.
    ShowWindow(window, show == SW_HIDE ? SW_SHOWNORMAL : show);
    UpdateWindow(window);
    MSG message;
    // GetMessageW returns -1 on an error, so a plain nonzero test would loop on it.
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return (int)message.wParam;
}
