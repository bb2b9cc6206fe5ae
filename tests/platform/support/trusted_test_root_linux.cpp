/*
 * Reports success at once and leaves the file unread.
 */
#include "platform/support/trusted_test_root.h"

namespace installer::test_support {

bool trustTestRoot(const std::filesystem::path&) {
    return true;
}

}  // namespace installer::test_support
