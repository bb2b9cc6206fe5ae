#pragma once

#include <filesystem>

// Makes a throwaway test root (a PEM file) one the verifier under test trusts, as the machine's
// own roots are trusted. Linux: nothing to do, the verifier is given the root with each check.
// Windows: the root goes into the machine's root store (the test prefix's, under Wine). False
// when that fails.
namespace installer::test_support {

bool trustTestRoot(const std::filesystem::path& pemFile);

}  // namespace installer::test_support
