#include "app/error_report.h"

#include <wx/file.h>
#include <wx/filename.h>
#include <wx/log.h>

#include "app/diagnostics.h"

namespace installer {

namespace {

// A retry publishes Preparing with the failed code but without its message; only a snapshot that
// still describes the failure may replace the report, or the report would lose the message.
bool carriesFailure(const StatusSnapshot& snapshot) {
    if (snapshot.code.empty()) {
        return false;
    }
    switch (snapshot.phase) {
        case InstallPhase::Error:
        case InstallPhase::Cancelled:
        case InstallPhase::Success:  // "launch-failed": installed, but the start failed
            return true;
        default:
            return false;
    }
}

wxString toolkitPath(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return wxString::FromUTF8(reinterpret_cast<const char*>(utf8.data()), utf8.size());
}

}  // namespace

void writeErrorReport(const StatusSnapshot& snapshot, std::wstring& lastReportText,
                      const std::wstring& fontNotice, const HostPlatform& platform,
                      const std::filesystem::path& dataDirectory) {
    if (!carriesFailure(snapshot)) {
        return;
    }
    std::wstring text = diagnosticsText(snapshot, fontNotice, platform);
    if (text == lastReportText) {
        return;
    }
    lastReportText = text;

    wxLogNull quiet;  // the report is best effort; a failure must not reach the user as a log box
    const wxString directory = toolkitPath(dataDirectory);
    if (!wxFileName::DirExists(directory)) {
        wxFileName::Mkdir(directory, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
        if (!wxFileName::DirExists(directory)) {
            return;
        }
    }
    const std::string utf8 = wxString(text).utf8_string();
    wxTempFile report;
    if (!report.Open(toolkitPath(dataDirectory / kErrorReportFileName))) {
        return;
    }
    if (!report.Write(utf8.data(), utf8.size())) {
        report.Discard();
        return;
    }
    report.Commit();
}

}  // namespace installer
