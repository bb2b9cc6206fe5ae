#include "app/error_report.h"

#include <wx/string.h>

#include "app/data_file.h"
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

    // Best effort: a failure leaves the previous report. The report is private to the user,
    // never given the access copied from whatever a planted link under its name points at.
    if (!ensureDataDirectory(dataDirectory)) {
        return;
    }
    replaceDataFile(dataDirectory / kErrorReportFileName, wxString(text).utf8_string());
}

}  // namespace installer
