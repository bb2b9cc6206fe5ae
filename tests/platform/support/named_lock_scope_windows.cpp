
/*
 * Needs no set-up or clean-up, so both members are defaulted and `state_` stays empty.
 */
#include "platform/support/named_lock_scope.h"

namespace installer::test_support {

NamedLockScope::NamedLockScope() = default;
NamedLockScope::~NamedLockScope() = default;

}  // namespace installer::test_support
