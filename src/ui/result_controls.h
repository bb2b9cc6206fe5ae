#pragma once

#include <string>
#include <string_view>

#include "foundation/failure_codes.h"
#include "foundation/location_model.h"
#include "foundation/status_snapshot.h"

namespace installer {

// Which layout and which result controls the window shows for a model state. The drawing and
// the window's controls both follow these rules, so what is drawn is what can be pressed.

// True when the carousel is drawn: in busy phases, and in a plain Success (no deferred
// cleanup, no restart, no code). Every other state draws the result page.
bool usesSlideLayout(const StatusSnapshot& snapshot);

// The retry button: shown in Success with the code "launch-failed", in a retryable Error and in
// any Cancelled. Its label: "重试" in Error and in a retryable Cancelled, "关闭" in a
// non-retryable Cancelled, "重试启动" otherwise.
bool retryButtonShown(const StatusSnapshot& snapshot);
std::wstring retryButtonLabel(const StatusSnapshot& snapshot);

// The help link: shown when the model has a help callback and the phase is Error or Success
// with the code "launch-failed". (While the exit prompt is shown the same control serves as
// "继续安装"; that is the window's business.)
bool helpLinkShown(const LocationModel& model);

// The sentence under the status line of the result page: the snapshot's message, or the fixed
// sentence of its phase when the message is empty.
std::wstring resultMessage(const StatusSnapshot& snapshot);

inline constexpr std::string_view kLaunchFailedCode = failure_code::kLaunchFailed;

}  // namespace installer
