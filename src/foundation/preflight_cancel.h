#pragma once

#include <atomic>

namespace installer {

// The cancel check of the preflight's disk work: raises "cancelled" "已取消预检。" (not
// retryable) when `cancel` is set. Any thread.
void checkPreflightCancel(const std::atomic<bool>& cancel);

}  // namespace installer
