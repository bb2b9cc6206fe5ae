#pragma once

#include <string>
#include <string_view>

// Picks a usable install location near the one given when that one holds foreign content.
namespace installer {

// `location` is Windows text as the window shows it ("C:\Apps\Vantrell企业版"). Tries the
// location itself and then " (2)" ... " (100)" appended to it, and returns the first candidate
// that is absent, empty, has an interrupted installation of the product (its transaction
// directory exists), or holds an installation of the product (install record and maintenance
// program present; for the location itself only when `sameAsCurrent` is false). A record or
// maintenance program that is a link also ends the search there, so the preflight refuses it
// with its own message. Returns `location` unchanged when the location itself passes through a
// link, when no candidate fits, and on any failure. Never raises. GUI thread; a few file-system
// probes per candidate.
std::wstring resolveInstallLocation(const std::wstring& location, std::string_view productId,
                                    bool sameAsCurrent);

}  // namespace installer
