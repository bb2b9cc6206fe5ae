/*
 * Holds the installer's flow state and derives from it what the window shows. Snapshots enter
 * through publish, which rejects a bad one before it touches any member, raises the progress,
 * stores the copy and then notifies. Time-driven creep is kept apart from published progress and
 * the larger of the two is shown, so neither pulls the bar back between resets. Cancelling and
 * retrying change the state and notify before they call their handlers. Texts are built on demand
 * from the last snapshot and the cancelling flag.
 */
#include "foundation/status_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "foundation/slides.h"

namespace installer {
namespace {

constexpr double kSuccessCap = 1.0;
constexpr double kProgressCap = 0.99;

// Fixed overall progress a phase stands for when the snapshot carries none.
double phaseTarget(const StatusSnapshot& snapshot) {
    switch (snapshot.phase) {
        case InstallPhase::PreflightReady:
            return 0.02;
        case InstallPhase::Downloading:
            // An unknown size must be caught here, before it becomes the divisor below.
            if (snapshot.totalBytes == 0) {
                return 0.02;
            }
            // The download spans 0.02 to 0.72: half the bytes give 0.37, and a full download meets
            // the Verifying value without a jump.
            return 0.02 + 0.7 * static_cast<double>(snapshot.downloadedBytes) /
                              static_cast<double>(snapshot.totalBytes);
        case InstallPhase::Verifying:
            return 0.72;
        case InstallPhase::DownloadReady:
            return 0.80;
        case InstallPhase::Authorizing:
        case InstallPhase::Installing:
            return 0.88;
        case InstallPhase::Launching:
            return 0.99;
        case InstallPhase::Success:
            return 1.0;
        default:
            // Phases with no target of their own, such as RetryWaiting or Error, yield 0, which
            // the max in publish turns into keeping the progress already reached.
            return 0.0;
    }
}

bool isValidSnapshot(const StatusSnapshot& snapshot) {
    // A total of 0 means unknown, so any downloaded count passes then.
    if (snapshot.totalBytes != 0 && snapshot.downloadedBytes > snapshot.totalBytes) {
        return false;
    }
    const double speed = snapshot.bytesPerSecond;
    // NaN compares false with everything, so the sign test alone would let it through.
    if (!std::isfinite(speed) || speed < 0.0) {
        return false;
    }
    const double progress = snapshot.progress;
    // Every negative value in this range is read by publish as "derive it from the phase", so -0.5
    // acts like -1.
    return std::isfinite(progress) && progress >= -1.0 && progress <= 1.0;
}

std::wstring widenAscii(std::string_view text) {
    // Widening byte by byte is right only for ASCII.
    return std::wstring(text.begin(), text.end());
}

// Locale-independent "%.<precision>f".
std::wstring formatFixed(double value, int precision) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    return widenAscii(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

// floor(downloaded * 10000 / total) / 100 with two decimals, computed exactly in integers so a
// value such as 1/3 never rounds up to the next hundredth.
std::wstring downloadPercentage(std::uint64_t downloaded, std::uint64_t total) {
    __extension__ typedef unsigned __int128 Wide;
    // The product is taken in 128 bits because a count above about 1.8e15 bytes times 10000 no
    // longer fits in 64. The total must not be zero; statusText checks that before it calls.
    const auto hundredths =
        static_cast<std::uint64_t>(static_cast<Wide>(downloaded) * 10000u / total);
    std::wstring text = std::to_wstring(hundredths / 100);
    text += L'.';
    // The two decimals are appended digit by digit to keep their zeros: 1 of 2000 bytes gives 5
    // hundredths and the text "0.05%".
    text += static_cast<wchar_t>(L'0' + hundredths % 100 / 10);
    text += static_cast<wchar_t>(L'0' + hundredths % 10);
    text += L'%';
    return text;
}

}  // namespace

void StatusModel::notifyChanged() {
    if (onChanged) {
        onChanged();
    }
}

void StatusModel::publish(const StatusSnapshot& snapshot) {
    if (!isValidSnapshot(snapshot)) {
        throw std::invalid_argument("无效的下载字节快照");
    }
    // This is the one phase that may lower progress, and it must do so before the max below, which
    // would otherwise keep the old value.
    if (snapshot.phase == InstallPhase::Location) {
        progress_ = 0.0;
        creep_ = 0.0;
    }
    const double target = snapshot.progress >= 0.0 ? snapshot.progress : phaseTarget(snapshot);
    const double cap = snapshot.phase == InstallPhase::Success ? kSuccessCap : kProgressCap;
    // With 0.72 reached, a target of 0.5 leaves 0.72, while an explicit 1.0 during Installing
    // stops at 0.99.
    progress_ = std::max(progress_, std::min(target, cap));
    current_ = snapshot;
    // Nothing else clears cancelling_, so without this reset an ended run would keep showing the
    // cancelling text and the next one could not be cancelled.
    if (!isBusyPhase(current_.phase)) {
        exitPromptVisible_ = false;
        cancelling_ = false;
    }
    notifyChanged();
}

void StatusModel::advanceCreep(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0.0 || cancelling_) {
        return;
    }
    double ceiling = 0.0;
    double timeConstant = 0.0;
    switch (current_.phase) {
        case InstallPhase::Verifying:
            // The published progress picks the ceiling, not the creep, so creeping alone never
            // unlocks the second stretch, which ends at the Installing value 0.88.
            ceiling = progress_ >= 0.80 ? 0.88 : 0.80;
            timeConstant = 20.0;
            break;
        case InstallPhase::Installing:
            if (progress_ >= 0.97) {
                ceiling = 0.995;
                timeConstant = 20.0;
            } else {
                ceiling = 0.97;
                timeConstant = 120.0;
            }
            break;
        default:
            return;
    }
    // Starting from the shown value lets the creep continue from where the bar stands.
    const double base = std::max(progress_, creep_);
    if (base >= ceiling) {
        return;
    }
    // The remaining gap shrinks by a factor that depends on time alone, so two 10 s calls equal
    // one of 20 s. Verifying from 0.72 toward 0.80 reaches about 0.771 after 20 s.
    const double approached = ceiling - std::exp(-seconds / timeConstant) * (ceiling - base);
    // After a very long interval the exponential term vanishes in rounding, so the result is held
    // at the largest double below the ceiling.
    creep_ = std::min(approached, std::nextafter(ceiling, 0.0));
}

double StatusModel::displayProgress() const {
    return std::max(progress_, creep_);
}

bool StatusModel::isBusy() const {
    return isBusyPhase(current_.phase);
}

bool StatusModel::canCancel() const {
    return isCancellablePhase(current_.phase) && !cancelling_;
}

bool StatusModel::carouselRunning() const {
    return isBusy() && !exitPromptVisible_ && !cancelling_;
}

void StatusModel::nextSlide() {
    if (!carouselRunning()) {
        return;
    }
    slideIndex_ = (slideIndex_ + 1) % kSlideCount;
    notifyChanged();
}

void StatusModel::selectSlide(std::int32_t index) {
    // A negative index would make the window read before its slide table, so it is refused too.
    if (index < 0 || index >= kSlideCount) {
        throw std::out_of_range("轮播页超出范围");
    }
    slideIndex_ = index;
    notifyChanged();
}

bool StatusModel::requestExit() {
    if (!isBusy()) {
        return true;
    }
    exitPromptVisible_ = true;
    notifyChanged();
    return false;
}

void StatusModel::dismissExitPrompt() {
    exitPromptVisible_ = false;
    notifyChanged();
}

bool StatusModel::confirmCancel() {
    // Requiring the prompt means a cancel has been asked about first; a second call finds
    // cancelling_ set and does not run onCancel again.
    if (!exitPromptVisible_ || !canCancel()) {
        return false;
    }
    // Set before notifying, so the redraw already shows the cancelling text. It stays set until
    // publish receives a non-busy phase.
    cancelling_ = true;
    notifyChanged();
    if (onCancel) {
        onCancel();
    }
    return true;
}

bool StatusModel::retryLaunch() {
    if (current_.phase != InstallPhase::Success || current_.rebootRequired) {
        return false;
    }
    if (onRetryLaunch) {
        onRetryLaunch();
    }
    return true;
}

bool StatusModel::retry() {
    const bool failed =
        current_.phase == InstallPhase::Error || current_.phase == InstallPhase::Cancelled;
    if (!failed || !current_.retryable) {
        return false;
    }
    // Preparing does not reset progress in publish, so the failed run's values must be zeroed here
    // or the bar would start where it stopped.
    progress_ = 0.0;
    creep_ = 0.0;
    // Starting from a default snapshot drops the failed run's message, byte counts and results.
    // The code is copied before publish overwrites current_.
    StatusSnapshot preparing;
    preparing.phase = InstallPhase::Preparing;
    preparing.code = current_.code;
    preparing.progress = -1.0;
    // Publishing before the handler runs lets it see Preparing and publish its own snapshots on
    // top; a repeated retry is refused because the phase is no longer a failure.
    publish(preparing);
    if (onRetry) {
        onRetry();
    }
    return true;
}

std::wstring StatusModel::statusText() const {
    // Checked before the phase, since busy snapshots may still arrive while the work is stopping.
    if (cancelling_) {
        return L"正在取消，请稍后...";
    }
    switch (current_.phase) {
        case InstallPhase::Location:
            return L"选择安装位置";
        case InstallPhase::Preparing:
            return L"正在准备，请稍后...";
        case InstallPhase::Fetching:
            return L"正在获取版本，请稍后...";
        case InstallPhase::PreflightReady:
            return L"预检完成，等待下载";
        case InstallPhase::Downloading: {
            std::wstring text = L"下载中，请稍后...";
            if (current_.totalBytes != 0) {
                text += downloadPercentage(current_.downloadedBytes, current_.totalBytes);
            }
            return text;
        }
        case InstallPhase::RetryWaiting:
            return current_.message.empty() ? L"连接中断，正在重试..." : current_.message;
        case InstallPhase::Verifying:
            return L"正在校验安装包，请稍后...";
        case InstallPhase::DownloadReady:
            return L"下载校验完成，等待安装";
        case InstallPhase::Authorizing:
            return L"请完成系统授权...";
        case InstallPhase::Installing:
            if (!current_.message.empty()) {
                return current_.message;
            }
            // Without a step text, an explicit progress value is what marks the later checking
            // step.
            return current_.progress < 0.0 ? L"正在解压并安装，请稍后..." : L"正在检查安装结果...";
        case InstallPhase::Launching:
            return L"正在启动Vantrell...";
        case InstallPhase::Success:
            return L"安装完成";
        case InstallPhase::Error:
            return L"安装未完成";
        case InstallPhase::Cancelled:
            return L"已取消安装";
    }
    return {};
}

std::wstring StatusModel::speedText() const {
    if (current_.phase != InstallPhase::Downloading || cancelling_) {
        return {};
    }
    constexpr double kKibi = 1024.0;
    constexpr double kMebi = 1048576.0;
    const double speed = current_.bytesPerSecond;
    if (speed >= kMebi) {
        return formatFixed(speed / kMebi, 2) + L" MB/s";
    }
    if (speed >= kKibi) {
        // For example, 1536 bytes per second gives "1.50 KB/s".
        return formatFixed(speed / kKibi, 2) + L" KB/s";
    }
    return formatFixed(speed, 0) + L" B/s";
}

double StatusModel::easeToward(double current, double target, double seconds) {
    if (current > target) {
        return target;
    }
    if (seconds <= 0.0 || !std::isfinite(seconds)) {
        return current;
    }
    // Each 0.12 s closes about 63% of the gap: from 0 toward 1 the value is then about 0.632.
    const double value = target - std::exp(-seconds / 0.12) * (target - current);
    return target - value < 0.00001 ? target : value;
}

}  // namespace installer
