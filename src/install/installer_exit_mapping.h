#pragma once

#include <cstdint>
#include <optional>

#include "foundation/preflight_error.h"
#include "foundation/preflight_records.h"
#include "install/installer_diagnostics.h"

namespace installer {

// The failure a failed package installer run (exit class 4) is reported as. The exit code picks
// a row of the package's exit-code table (32 "app-busy", 1618 and 0x80070652 "install-busy",
// 61001..61014, any other 0x8007xxxx "vc-runtime" naming the low 16 bits, anything else
// "install-exit" naming the code); without a snapshot or for a non-Windows package always
// "install-exit". Diagnostics with a message replace the message; their code replaces the row's
// only when it is "temp-space-insufficient", and "recovery-failed" makes the failure retryable.
// Pure; any thread.
PreflightError mapInstallerExit(std::uint32_t exitCode, const PreflightResult* snapshot,
                                const std::optional<InstallerDiagnostics>& diagnostics);

}  // namespace installer
