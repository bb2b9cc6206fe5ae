#include "foundation/preflight_cancel.h"

#include "foundation/preflight_error.h"

namespace installer {

void checkPreflightCancel(const std::atomic<bool>& cancel) {
    if (cancel.load()) {
        throw PreflightError("cancelled", "已取消预检。", false);
    }
}

}  // namespace installer
