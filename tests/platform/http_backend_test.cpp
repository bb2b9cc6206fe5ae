/*
 * Checks that the platform's HTTP backend reports itself available where the tests run.
 */
#include "platform/http_backend.h"

#include <gtest/gtest.h>

namespace installer::platform {
namespace {

TEST(HttpBackend, IsAvailable) {
    EXPECT_TRUE(httpBackendAvailable());
}

}  // namespace
}  // namespace installer::platform
