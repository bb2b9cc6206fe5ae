#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Setting a message into lines: the result page's sentence and the text of the choice dialogs.
// Pure apart from the measure it is given (which usually asks the toolkit: then GUI thread).
namespace installer {

// The width of `text` in the font being set, in the units of the width it must fit.
using TextWidth = std::function<double(std::wstring_view text)>;

// The lines `text` is shown in within `width`:
// - a line feed (or another mandatory break) always ends a line; two in a row leave an empty one;
// - otherwise a line ends only where the Unicode line-breaking rules allow it (a Chinese
//   sentence between its characters, but never before "。" or "，"), or in a path after a
//   separator ("\" or "/") that a name follows; each line takes as much as fits;
// - a word wider than the whole width (a long name) is broken between two characters, as late as
//   fits; a character wider than the width gets a line of its own;
// - white space where a line ends is dropped.
// A text of only white space gives no line at all.
std::vector<std::wstring> wrapLines(std::wstring_view text, double width, const TextWidth& measure);

// A font size and the distance between the lines set in it.
struct FontStep {
    double pixels = 0;
    double lineHeight = 0;
};

// A text set into a box: the step it uses and its lines, drawn from the box's top.
struct TextBlock {
    FontStep step;
    std::vector<std::wstring> lines;
};

// Sets `text` into a box of `width` x `height` with the first of `steps` (largest first, not
// empty) at which all its lines fit. When none does, the last step is used and every word wider
// than the box (a long path) is shortened in its middle to "head…tail", keeping as much of it as
// lets the whole text fit, so that what follows it (the reason of a failure) stays readable. When
// even that is not enough, the lines at the last step (the box cuts off those below it).
// `measure` (text, pixels) is the width of text at that font size.
TextBlock fitTextBlock(std::wstring_view text, double width, double height,
                       std::span<const FontStep> steps,
                       const std::function<double(std::wstring_view, double)>& measure);

}  // namespace installer
