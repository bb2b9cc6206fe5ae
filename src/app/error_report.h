#pragma once

#include <filesystem>
#include <string>

#include "foundation/status_snapshot.h"
#include "preflight/host_platform.h"

namespace installer {

// The report file in the per-user data directory; it always holds the latest failure.
inline constexpr const char* kErrorReportFileName = "installer-error.txt";

// Keeps the error report in step with the published snapshot. Only a snapshot that carries a
// failure is reported: phase Error, or Cancelled with a code (a retry's Preparing keeps the
// failed code but no message, and must not overwrite the report). When its diagnosticsText
// differs from `lastReportText`, that text becomes `lastReportText` (even if writing fails) and
// is written in UTF-8, without byte-order mark or final line break, to `dataDirectory` /
// "installer-error.txt" through a temporary file committed over it; `dataDirectory` is created
// with missing parents. Toolkit logging is suppressed meanwhile; nothing is reported and nothing
// raises. GUI thread, after every change of the status model.
void writeErrorReport(const StatusSnapshot& snapshot, std::wstring& lastReportText,
                      const std::wstring& fontNotice, const HostPlatform& platform,
                      const std::filesystem::path& dataDirectory);

}  // namespace installer
