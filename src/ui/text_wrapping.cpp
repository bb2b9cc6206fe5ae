#include "ui/text_wrapping.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

#include "foundation/wide_text.h"
#include "platform/text_breaks.h"
#include "platform/unicode_text.h"

namespace installer {

namespace {

bool isSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

std::wstring_view withoutTrailingWhiteSpace(std::wstring_view text) {
    while (!text.empty() && isWhiteSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Punctuation of Chinese text (。，：）and the like), which ends a path written into a sentence.
bool isChinesePunctuation(wchar_t c) {
    return (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF0F) ||
           (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) ||
           (c >= 0xFF5B && c <= 0xFF65);
}

// For each offset of `text`, whether it lies inside a path, between two of its characters. A
// path begins at a drive ("C:", "d:/") or at a separator and runs to white space or Chinese
// punctuation.
std::vector<bool> offsetsInsidePaths(std::wstring_view text) {
    std::vector<bool> inside(text.size() + 1, false);
    std::size_t index = 0;
    while (index < text.size()) {
        const bool drive = index + 2 < text.size() && text[index] < 0x80 &&
                           std::isalpha(static_cast<unsigned char>(text[index])) != 0 &&
                           text[index + 1] == L':' && isSeparator(text[index + 2]) &&
                           (index == 0 || text[index - 1] >= 0x80 ||
                            std::isalnum(static_cast<unsigned char>(text[index - 1])) == 0);
        if (!drive && !isSeparator(text[index])) {
            ++index;
            continue;
        }
        std::size_t end = index + 1;
        while (end < text.size() && !isWhiteSpace(text[end]) && !isChinesePunctuation(text[end])) {
            inside[end] = true;
            ++end;
        }
        index = end;
    }
    return inside;
}

// Where lines of `text` may end. To the Unicode rules a path is almost one word: "\" binds to the
// letters around it, but "C:" may end a line before it and a hyphen inside a name may end one too.
// Inside a path a line may end only after a separator that a name follows, and the rules still
// judge that place: the text is given to them with a space after each such separator, which
// allows a break there exactly when what follows may begin a line ("C:\Apps\" + "。" keeps the
// "。" on its line).
std::vector<platform::LineBreak> breakOpportunities(std::wstring_view text) {
    std::wstring probe;
    std::vector<std::size_t> original;  // the offset in `text` of each offset of `probe`
    probe.reserve(text.size() + text.size() / 4);
    original.reserve(text.size() + text.size() / 4 + 1);
    for (std::size_t index = 0; index < text.size(); ++index) {
        original.push_back(index);
        probe.push_back(text[index]);
        if (isSeparator(text[index]) && index + 1 < text.size() && !isSeparator(text[index + 1]) &&
            !isWhiteSpace(text[index + 1])) {
            original.push_back(index + 1);
            probe.push_back(L' ');
        }
    }
    original.push_back(text.size());
    const std::vector<bool> insidePath = offsetsInsidePaths(text);
    std::vector<platform::LineBreak> breaks;
    for (const platform::LineBreak& probed : platform::lineBreaks(probe)) {
        const std::size_t offset = original[probed.offset];
        if (!probed.mandatory && insidePath[offset] && !isSeparator(text[offset - 1])) {
            continue;
        }
        if (!breaks.empty() && breaks.back().offset == offset) {
            breaks.back().mandatory = breaks.back().mandatory || probed.mandatory;
        } else {
            breaks.push_back({offset, probed.mandatory});
        }
    }
    return breaks;
}

// The largest index in [first, last] for which `fits` holds, given that it holds for `first` and
// that it holds for a prefix of the range (a longer piece of a line is never narrower).
template <typename Fits>
std::size_t lastFitting(std::size_t first, std::size_t last, const Fits& fits) {
    while (first < last) {
        const std::size_t middle = first + (last - first + 1) / 2;
        if (fits(middle)) {
            first = middle;
        } else {
            last = middle - 1;
        }
    }
    return first;
}

// The ranges of the words that are wider than a line by themselves, white space after them left
// out.
struct Range {
    std::size_t begin = 0;
    std::size_t end = 0;
};
std::vector<Range> overLongWords(std::wstring_view text, double width, const TextWidth& measure) {
    std::vector<Range> words;
    std::size_t begin = 0;
    for (const platform::LineBreak& next : breakOpportunities(text)) {
        const std::wstring_view word =
            withoutTrailingWhiteSpace(text.substr(begin, next.offset - begin));
        if (!word.empty() && measure(word) > width) {
            words.push_back({begin, begin + word.size()});
        }
        begin = next.offset;
    }
    return words;
}

// `text` with each of `words` longer than `kept` characters shortened to its first and last
// characters around "…", `kept` characters in all.
std::wstring shortened(std::wstring_view text, const std::vector<Range>& words, std::size_t kept) {
    std::wstring result;
    std::size_t done = 0;
    for (const Range& word : words) {
        result.append(text.substr(done, word.begin - done));
        const std::wstring_view whole = text.substr(word.begin, word.end - word.begin);
        const std::vector<std::size_t> characters = platform::characterBoundaries(whole);
        const std::size_t count = characters.size() - 1;
        if (count <= kept) {
            result.append(whole);
        } else {
            const std::size_t head = (kept + 1) / 2;
            const std::size_t tail = kept - head;
            result.append(whole.substr(0, characters[head]));
            result.push_back(L'…');
            result.append(whole.substr(characters[count - tail]));
        }
        done = word.end;
    }
    result.append(text.substr(done));
    return result;
}

// Characters a shortened word keeps at least: enough to recognise where it starts and ends.
constexpr std::size_t kFewestKeptCharacters = 8;

}  // namespace

std::vector<std::wstring> wrapLines(std::wstring_view text, double width,
                                    const TextWidth& measure) {
    std::vector<std::wstring> lines;
    if (withoutSurroundingWhiteSpace(text).empty()) {
        return lines;
    }
    width = std::max(width, 0.0);  // an empty piece always fits
    const std::vector<platform::LineBreak> breaks = breakOpportunities(text);
    const auto fitsUpTo = [&](std::size_t start, std::size_t end) {
        return measure(withoutTrailingWhiteSpace(text.substr(start, end - start))) <= width;
    };
    std::size_t start = 0;
    std::size_t next = 0;  // the first break after `start`
    while (next < breaks.size()) {
        std::size_t mandatory = next;
        while (mandatory + 1 < breaks.size() && !breaks[mandatory].mandatory) {
            ++mandatory;
        }
        std::size_t end = 0;
        if (fitsUpTo(start, breaks[next].offset)) {
            const std::size_t chosen = lastFitting(next, mandatory, [&](std::size_t index) {
                return fitsUpTo(start, breaks[index].offset);
            });
            end = breaks[chosen].offset;
            next = chosen + 1;
        } else {
            // A word wider than the line: broken between two of its characters, as late as fits,
            // and at least after its first one.
            const std::vector<std::size_t> characters =
                platform::characterBoundaries(text.substr(start, breaks[next].offset - start));
            const std::size_t last = characters.size() - 2;
            const std::size_t chosen = lastFitting(1, last, [&](std::size_t index) {
                return fitsUpTo(start, start + characters[index]);
            });
            end = start + characters[std::max<std::size_t>(chosen, 1)];
            // Nothing but white space left of the word: it ends here, with the line.
            if (withoutTrailingWhiteSpace(text.substr(end, breaks[next].offset - end)).empty()) {
                end = breaks[next].offset;
                ++next;
            }
        }
        lines.emplace_back(withoutTrailingWhiteSpace(text.substr(start, end - start)));
        start = end;
    }
    return lines;
}

TextBlock fitTextBlock(std::wstring_view text, double width, double height,
                       std::span<const FontStep> steps,
                       const std::function<double(std::wstring_view, double)>& measure) {
    const auto linesFit = [height](const TextBlock& block) {
        return static_cast<double>(block.lines.size()) * block.step.lineHeight <= height + 1e-6;
    };
    for (const FontStep& step : steps) {
        TextBlock block{step, wrapLines(text, width, [&](std::wstring_view piece) {
                            return measure(piece, step.pixels);
                        })};
        if (linesFit(block)) {
            return block;
        }
    }
    const FontStep last = steps.back();
    const TextWidth measureLast = [&](std::wstring_view piece) {
        return measure(piece, last.pixels);
    };
    const auto setWith = [&](std::size_t kept, const std::vector<Range>& words) {
        return TextBlock{last, wrapLines(shortened(text, words, kept), width, measureLast)};
    };
    const std::vector<Range> words = overLongWords(text, width, measureLast);
    std::size_t longest = 0;
    for (const Range& word : words) {
        longest = std::max(longest, word.end - word.begin);
    }
    if (words.empty() || longest <= kFewestKeptCharacters ||
        !linesFit(setWith(kFewestKeptCharacters, words))) {
        return setWith(kFewestKeptCharacters, words);
    }
    // Each shortened word fits on one line, so that its two ends show together around the "…".
    const auto wordsFitLine = [&](std::size_t count) {
        for (const Range& word : words) {
            const std::wstring_view whole = text.substr(word.begin, word.end - word.begin);
            if (measureLast(shortened(whole, {{0, whole.size()}}, count)) > width) {
                return false;
            }
        }
        return true;
    };
    const std::size_t kept = lastFitting(
        kFewestKeptCharacters, longest - 1,
        [&](std::size_t count) { return wordsFitLine(count) && linesFit(setWith(count, words)); });
    return setWith(kept, words);
}

}  // namespace installer
