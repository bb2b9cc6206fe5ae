/*
 * Decides whether a package member path is acceptable and gives the folded form by which names are
 * compared. The two are independent: foldMemberName does not apply the name rule, so a caller that
 * needs both calls both.
 */
#include "install/member_name_rule.h"

#include "foundation/value_rules.h"
#include "platform/case_mapping.h"
#include "platform/unicode_text.h"

namespace installer {

namespace {

constexpr std::size_t kMaxMemberNameBytes = 700;
// \ : CR LF TAB " < > | ? * and NUL.
constexpr std::string_view kForbiddenCharacters("\\:\r\n\t\"<>|?*\0", 12);

bool isValidComponent(std::string_view component) {
    if (component.empty() || component == "." || component == "..") {
        return false;
    }
    // Windows drops a trailing dot or space from a name, so "a." and "a" would land on the same
    // file.
    const char last = component.back();
    return last != '.' && last != ' ' && !isReservedName(component);
}

}  // namespace

bool isValidMemberName(std::string_view name) {
    if (name.empty() || name.size() > kMaxMemberNameBytes || name.front() == '/' ||
        name.back() == '/' || name.find_first_of(kForbiddenCharacters) != name.npos) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        // For "a/b" slash is 1, then npos; the final count, npos - start, is huge and substr
        // clamps it to the rest.
        const std::size_t slash = name.find('/', start);
        if (!isValidComponent(name.substr(start, slash - start))) {
            return false;
        }
        if (slash == name.npos) {
            return true;
        }
        start = slash + 1;
    }
}

std::optional<std::string> foldMemberName(std::string_view name) {
    const std::optional<std::wstring> wide = platform::wideFromUtf8(name);
    if (!wide) {
        return std::nullopt;
    }
    const std::optional<std::wstring> lower = platform::toLowerInvariant(*wide);
    if (!lower) {
        return std::nullopt;
    }
    return platform::utf8FromWide(*lower);
}

}  // namespace installer
