// Break opportunities from the system's ICU (icu.dll, Windows 10 1903 and later), the same rules
// the Linux host takes from its own ICU. Where the system has no ICU, Uniscribe's ScriptBreak
// gives the opportunities and character stops, with the mandatory line ends added here.
#include "platform/text_breaks.h"

#include <windows.h>

#include <usp10.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace installer::platform {

namespace {

// wchar_t is one UTF-16 unit here, so offsets in the text are offsets in what ICU sees.
static_assert(sizeof(wchar_t) == 2, "Windows keeps wide text as UTF-16");

// The text with each unpaired surrogate replaced by U+FFFD: one unit for one, so offsets hold.
std::wstring withoutLoneSurrogates(std::wstring_view text) {
    std::wstring clean(text);
    for (std::size_t at = 0; at < clean.size(); ++at) {
        const wchar_t unit = clean[at];
        if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < clean.size() && clean[at + 1] >= 0xDC00 &&
            clean[at + 1] <= 0xDFFF) {
            ++at;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            clean[at] = 0xFFFD;
        }
    }
    return clean;
}

// The part of ICU's C interface used here, as icu.dll exports it.
class SystemIcu {
  public:
    enum Kind { Character = 0, Line = 2 };

    static const SystemIcu& instance() {
        static const SystemIcu icu;
        return icu;
    }

    bool available() const { return open_ != nullptr; }

    // The boundaries after the start, each with its rule status; empty optional when ICU fails.
    std::optional<std::vector<std::pair<std::size_t, std::int32_t>>> boundaries(
        Kind kind, const std::wstring& text) const {
        if (!available() || text.size() > static_cast<std::size_t>(INT32_MAX)) {
            return std::nullopt;
        }
        int status = 0;  // U_ZERO_ERROR; failures are positive
        void* iterator = open_(kind, "", reinterpret_cast<const char16_t*>(text.c_str()),
                               static_cast<std::int32_t>(text.size()), &status);
        if (iterator == nullptr || status > 0) {
            if (iterator != nullptr) {
                close_(iterator);
            }
            return std::nullopt;
        }
        std::vector<std::pair<std::size_t, std::int32_t>> found;
        for (std::int32_t boundary = next_(iterator); boundary >= 0; boundary = next_(iterator)) {
            found.emplace_back(static_cast<std::size_t>(boundary), ruleStatus_(iterator));
        }
        close_(iterator);
        return found;
    }

  private:
    using OpenFunction = void*(__cdecl*)(int, const char*, const char16_t*, std::int32_t, int*);
    using NextFunction = std::int32_t(__cdecl*)(void*);
    using CloseFunction = void(__cdecl*)(void*);

    SystemIcu() {
        // Only from the system directory: a copy beside the program is never picked up.
        const HMODULE module = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module == nullptr) {
            return;
        }
        auto* open = function<OpenFunction>(module, "ubrk_open");
        auto* next = function<NextFunction>(module, "ubrk_next");
        auto* ruleStatus = function<NextFunction>(module, "ubrk_getRuleStatus");
        auto* close = function<CloseFunction>(module, "ubrk_close");
        if (open == nullptr || next == nullptr || ruleStatus == nullptr || close == nullptr) {
            return;  // the module stays loaded for the process; it is small and shared
        }
        open_ = open;
        next_ = next;
        ruleStatus_ = ruleStatus;
        close_ = close;
    }

    template <typename Function>
    static Function function(HMODULE module, const char* name) {
        return reinterpret_cast<Function>(
            reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    }

    OpenFunction open_ = nullptr;
    NextFunction next_ = nullptr;
    NextFunction ruleStatus_ = nullptr;
    CloseFunction close_ = nullptr;
};

// ICU's rule status of a mandatory line break lies in [UBRK_LINE_HARD, UBRK_LINE_HARD_LIMIT).
constexpr std::int32_t kLineHard = 100;
constexpr std::int32_t kLineHardLimit = 200;

// Characters after which a line must end (the mandatory breaks and CR and LF of the line rules).
bool endsLine(wchar_t c) {
    return c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f' || c == 0x0085 || c == 0x2028 ||
           c == 0x2029;
}

// Uniscribe's attributes of every unit; empty when it fails. The text goes in whole, not item by
// item, so that the rules see what precedes each item's first character (a space before a Latin
// word after Chinese text still allows a break after it).
std::vector<SCRIPT_LOGATTR> uniscribeAttributes(const std::wstring& text) {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return {};
    }
    SCRIPT_ANALYSIS analysis{};
    std::vector<SCRIPT_LOGATTR> attributes(text.size());
    if (FAILED(ScriptBreak(text.c_str(), static_cast<int>(text.size()), &analysis,
                           attributes.data()))) {
        return {};
    }
    return attributes;
}

std::vector<LineBreak> uniscribeLineBreaks(const std::wstring& text) {
    const std::vector<SCRIPT_LOGATTR> attributes = uniscribeAttributes(text);
    std::vector<LineBreak> breaks;
    for (std::size_t at = 1; at < text.size(); ++at) {
        const wchar_t before = text[at - 1];
        const wchar_t here = text[at];
        if (before == L'\r' && here == L'\n') {
            continue;  // CR LF is one line end
        }
        if (endsLine(before)) {
            breaks.push_back({at, true});
        } else if (!endsLine(here) && !attributes.empty() && attributes[at].fSoftBreak) {
            breaks.push_back({at, false});
        }
    }
    breaks.push_back({text.size(), false});
    return breaks;
}

}  // namespace

std::vector<LineBreak> lineBreaks(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const std::wstring clean = withoutLoneSurrogates(text);
    const SystemIcu& icu = SystemIcu::instance();
    if (!icu.available()) {
        return uniscribeLineBreaks(clean);
    }
    const auto boundaries = icu.boundaries(SystemIcu::Line, clean);
    if (!boundaries) {
        return {{text.size(), false}};  // without the rules the text can still end at its end
    }
    std::vector<LineBreak> breaks;
    for (const auto& [offset, rule] : *boundaries) {
        breaks.push_back({offset, rule >= kLineHard && rule < kLineHardLimit});
    }
    return breaks;
}

std::vector<std::size_t> characterBoundaries(std::wstring_view text) {
    std::vector<std::size_t> boundaries{0};
    if (text.empty()) {
        return boundaries;
    }
    const std::wstring clean = withoutLoneSurrogates(text);
    const SystemIcu& icu = SystemIcu::instance();
    if (icu.available()) {
        if (const auto found = icu.boundaries(SystemIcu::Character, clean)) {
            for (const auto& [offset, rule] : *found) {
                boundaries.push_back(offset);
            }
            return boundaries;
        }
    }
    const std::vector<SCRIPT_LOGATTR> attributes = uniscribeAttributes(clean);
    for (std::size_t at = 1; at < clean.size(); ++at) {
        const bool pairInside = clean[at - 1] >= 0xD800 && clean[at - 1] <= 0xDBFF &&
                                clean[at] >= 0xDC00 && clean[at] <= 0xDFFF;
        const bool crLf = clean[at - 1] == L'\r' && clean[at] == L'\n';
        if (!pairInside && !crLf && (attributes.empty() || attributes[at].fCharStop)) {
            boundaries.push_back(at);
        }
    }
    boundaries.push_back(clean.size());
    return boundaries;
}

}  // namespace installer::platform
