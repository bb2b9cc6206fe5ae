/*
 * Answers with a constant, as nothing needs detecting in this build.
 */
#include "platform/support/wine_host.h"

namespace installer::test_support {

bool runsOnWine() {
    return false;
}

}  // namespace installer::test_support
