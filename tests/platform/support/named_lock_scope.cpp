/*
 * Draws 64 hexadecimal digits, one per call to the system's random device, so two runs practically
 * never get the same name.
 */
#include "platform/support/named_lock_scope.h"

#include <random>

namespace installer::test_support {

std::string uniqueLockName() {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::random_device random;
    std::string name;
    while (name.size() < 64) {
        name.push_back(kDigits[random() % 16]);
    }
    return name;
}

}  // namespace installer::test_support
