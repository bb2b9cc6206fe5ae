#pragma once

// Whether the Windows program under test runs on Wine rather than on Windows. A case that needs
// something Wine does not implement or does not check skips with that reason when this is true;
// it is never faked. The Linux host build is not a Windows program: always false there.
namespace installer::test_support {

bool runsOnWine();

}  // namespace installer::test_support
