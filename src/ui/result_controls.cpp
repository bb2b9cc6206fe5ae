/*
 * Derives the page layout, the retry button, the help link and the result sentence from the
 * current status, keeping no state of its own. The phase decides first; the code and the flags
 * then refine Success, and retryable refines Error and Cancelled.
 */
#include "ui/result_controls.h"

namespace installer {

bool usesSlideLayout(const StatusSnapshot& snapshot) {
    if (isBusyPhase(snapshot.phase)) {
        return true;
    }
    // Any code, a failed launch included, leads to the result page, where the message has its
    // place.
    return snapshot.phase == InstallPhase::Success && !snapshot.cleanupDeferred &&
           !snapshot.rebootRequired && snapshot.code.empty();
}

bool retryButtonShown(const StatusSnapshot& snapshot) {
    switch (snapshot.phase) {
        case InstallPhase::Success:
            return snapshot.code == kLaunchFailedCode;
        case InstallPhase::Error:
            return snapshot.retryable;
        case InstallPhase::Cancelled:
            return true;
        default:
            return false;
    }
}

// Does not check whether the button is shown: phases without one also get a label, so ask
// retryButtonShown first.
std::wstring retryButtonLabel(const StatusSnapshot& snapshot) {
    if (snapshot.phase == InstallPhase::Error ||
        (snapshot.phase == InstallPhase::Cancelled && snapshot.retryable)) {
        return L"重试";
    }
    // Only a non-retryable Cancelled gets this far.
    if (snapshot.phase == InstallPhase::Cancelled) {
        return L"关闭";
    }
    return L"重试启动";
}

bool helpLinkShown(const LocationModel& model) {
    const StatusSnapshot& snapshot = model.statusModel.current();
    return static_cast<bool>(model.onHelp) &&
           (snapshot.phase == InstallPhase::Error ||
            (snapshot.phase == InstallPhase::Success && snapshot.code == kLaunchFailedCode));
}

std::wstring resultMessage(const StatusSnapshot& snapshot) {
    if (!snapshot.message.empty()) {
        return snapshot.message;
    }
    switch (snapshot.phase) {
        case InstallPhase::Success:
            // Tested before the deferred cleanup, so when both flags are set the restart sentence
            // wins.
            if (snapshot.rebootRequired) {
                return L"Microsoft Visual C++ "
                       L"运行库的更新需要重启电脑后生效，请重启后再启动Vantrell。";
            }
            if (snapshot.cleanupDeferred) {
                return L"Vantrell已准备就绪。安装程序的临时文件未能清理，下次安装或卸载时会自动清理"
                       L"。";
            }
            return L"Vantrell已准备就绪。";
        case InstallPhase::Error:
            return L"操作未完成，请检查后重试。";
        case InstallPhase::Cancelled:
            return L"您可以关闭窗口，稍后重新运行安装器。";
        // Phases without a result have no fixed sentence and give an empty string.
        default:
            return {};
    }
}

}  // namespace installer
