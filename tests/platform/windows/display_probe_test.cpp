#include <gtest/gtest.h>

#include "platform/display.h"

// The test programs run as an interactive user's process, in the window station that shows
// windows: the probe finds a display there.
namespace installer::platform {
namespace {

TEST(DisplayProbe, AnInteractiveProcessHasADisplay) {
    EXPECT_TRUE(DisplayProbe().available());
}

}  // namespace
}  // namespace installer::platform
