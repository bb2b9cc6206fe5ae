#include "platform/text_breaks.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/ubrk.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <memory>

namespace installer::platform {

namespace {

static_assert(sizeof(wchar_t) == 4, "the Linux host keeps wide text as UTF-32");

// The text in UTF-16 for ICU, with the UTF-16 offset of every wide unit (and of the end), so that
// ICU's boundaries can be given back in wide units. A unit that is no code point becomes U+FFFD.
struct Utf16Text {
    icu::UnicodeString text;
    std::vector<int32_t> offsets;
};

Utf16Text utf16Text(std::wstring_view wide) {
    Utf16Text result;
    result.offsets.reserve(wide.size() + 1);
    for (const wchar_t unit : wide) {
        result.offsets.push_back(result.text.length());
        auto codePoint = static_cast<UChar32>(unit);
        if (codePoint < 0 || codePoint > 0x10FFFF || U_IS_SURROGATE(codePoint)) {
            codePoint = 0xFFFD;
        }
        result.text.append(codePoint);
    }
    result.offsets.push_back(result.text.length());
    return result;
}

// The wide offset of a UTF-16 boundary; ICU's boundaries always lie between code points.
std::size_t wideOffset(const Utf16Text& text, int32_t utf16Offset) {
    std::size_t low = 0;
    std::size_t high = text.offsets.size() - 1;
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (text.offsets[middle] < utf16Offset) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

using BreakIterator = std::unique_ptr<icu::BreakIterator>;

}  // namespace

std::vector<LineBreak> lineBreaks(std::wstring_view text) {
    std::vector<LineBreak> breaks;
    if (text.empty()) {
        return breaks;
    }
    const Utf16Text utf16 = utf16Text(text);
    UErrorCode status = U_ZERO_ERROR;
    const BreakIterator iterator(
        icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iterator) {
        // Without the rules (ICU's data missing) the text can still end at its end.
        return {{text.size(), false}};
    }
    iterator->setText(utf16.text);
    for (int32_t boundary = iterator->next(); boundary != icu::BreakIterator::DONE;
         boundary = iterator->next()) {
        const int32_t rule = iterator->getRuleStatus();
        breaks.push_back(
            {wideOffset(utf16, boundary), rule >= UBRK_LINE_HARD && rule < UBRK_LINE_HARD_LIMIT});
    }
    return breaks;
}

std::vector<std::size_t> characterBoundaries(std::wstring_view text) {
    std::vector<std::size_t> boundaries{0};
    if (text.empty()) {
        return boundaries;
    }
    const Utf16Text utf16 = utf16Text(text);
    UErrorCode status = U_ZERO_ERROR;
    const BreakIterator iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iterator) {
        for (std::size_t offset = 1; offset <= text.size(); ++offset) {
            boundaries.push_back(offset);
        }
        return boundaries;
    }
    iterator->setText(utf16.text);
    for (int32_t boundary = iterator->next(); boundary != icu::BreakIterator::DONE;
         boundary = iterator->next()) {
        boundaries.push_back(wideOffset(utf16, boundary));
    }
    return boundaries;
}

}  // namespace installer::platform
