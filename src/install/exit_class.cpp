/*
 * Maps an exit code by exact match: 3010 gives 1, while an unlisted code such as 2 gives 4.
 */
#include "install/exit_class.h"

namespace installer {

int exitClass(std::uint32_t exitCode) {
    switch (exitCode) {
        case 0:
            return 0;
        case 3010:
            return 1;
        case 3011:
            return 2;
        case 1:
            return 3;
        default:
            return 4;
    }
}

}  // namespace installer
