#pragma once

#include <string>

#include "foundation/status_snapshot.h"
#include "preflight/host_platform.h"

namespace installer {

// The plain diagnostics text of a failure, as the help dialog shows it and the error report
// holds it; lines joined by "\n", no line break at the end:
//   "小安装器 0.4.0  ·  错误 " + code
//   the snapshot's message
//   "完整包 " + version        only when the snapshot carries a preflight result
//   fontNotice                 only when not empty
//   os + " " + arch + " " + os_version
// Pure; any thread.
std::wstring diagnosticsText(const StatusSnapshot& snapshot, const std::wstring& fontNotice,
                             const HostPlatform& platform);

}  // namespace installer
