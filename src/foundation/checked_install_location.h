#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace installer {

class CheckedInstallLocation;

// Declared here so that it may make the type; defined with the location rules
// (preflight/install_location_rules.h), which say what it raises.
CheckedInstallLocation checkInstallLocation(std::wstring_view text, std::string_view os);

// An install location that has passed the location rules for one system: its text as the user
// gave it, cleaned (Windows text such as "C:\Apps\Vantrell企业版"; for macOS an absolute POSIX
// path), as wide text, the form the window hands over and the package's command line takes.
// Only checkInstallLocation makes one, so whoever holds one need not check the text again; it
// says nothing of the disk (the drive, links, permissions), which each use still examines.
class CheckedInstallLocation {
  public:
    const std::wstring& text() const { return text_; }

  private:
    explicit CheckedInstallLocation(std::wstring text) : text_(std::move(text)) {}
    friend CheckedInstallLocation checkInstallLocation(std::wstring_view text, std::string_view os);

    std::wstring text_;
};

}  // namespace installer
