#include "install/member_name_rule.h"

#include <wx/string.h>

#include "platform/case_mapping.h"
#include "preflight/value_rules.h"

namespace installer {

namespace {

constexpr std::size_t kMaxMemberNameBytes = 700;
// \ : CR LF TAB " < > | ? * and NUL.
constexpr std::string_view kForbiddenCharacters("\\:\r\n\t\"<>|?*\0", 12);

bool isValidComponent(std::string_view component) {
    if (component.empty() || component == "." || component == "..") {
        return false;
    }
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
    if (name.empty()) {
        return std::string();
    }
    // The toolkit's converter refuses invalid UTF-8 by returning an empty string, which a
    // non-empty name can never legitimately produce.
    const wxString wide = wxString::FromUTF8(name.data(), name.size());
    if (wide.empty()) {
        return std::nullopt;
    }
    const std::optional<std::wstring> lower = platform::toLowerInvariant(wide.ToStdWstring());
    if (!lower) {
        return std::nullopt;
    }
    const wxScopedCharBuffer utf8 = wxString(*lower).utf8_str();
    return std::string(utf8.data(), utf8.length());
}

}  // namespace installer
