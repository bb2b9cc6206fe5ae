#pragma once

#include <string>

// What a named-lock test needs around it, per system: on Linux a throwaway Wine prefix named by
// WINEPREFIX (the locks live in it) for the object's lifetime; on Windows nothing, the locks
// being the machine's. uniqueLockName() gives a digest text no other test run uses.
namespace installer::test_support {

class NamedLockScope {
  public:
    NamedLockScope();
    ~NamedLockScope();
    NamedLockScope(const NamedLockScope&) = delete;
    NamedLockScope& operator=(const NamedLockScope&) = delete;

  private:
    std::string state_;
};

std::string uniqueLockName();

}  // namespace installer::test_support
