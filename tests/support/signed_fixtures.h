#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

// The signed test programs the build makes (tests/data/signed-fixtures): where they are, the
// throwaway root they chain to, the publisher fingerprint, and the Authenticode result each must
// give. Only test executables that depend on the signed_fixtures target define the directory.
namespace installer::test_support {

inline std::filesystem::path signedFixture(const std::string& name) {
#ifdef VANTRELL_SIGNED_FIXTURES_DIR
    return std::filesystem::path(VANTRELL_SIGNED_FIXTURES_DIR) / name;
#else
    ADD_FAILURE() << "this test executable is not given the signed fixtures";
    return std::filesystem::path(name);
#endif
}

inline std::filesystem::path signedFixtureRoot() {
    return signedFixture("test-root.pem");
}

inline std::string signedFixturePublisherFingerprint() {
    std::ifstream in(signedFixture("publisher-fingerprint.txt"));
    std::string fingerprint;
    in >> fingerprint;
    return fingerprint;
}

// Each program's name and whether its signature must verify against the root.
inline std::vector<std::pair<std::string, bool>> signedFixtureExpectations() {
    std::ifstream in(signedFixture("fixtures.txt"));
    std::vector<std::pair<std::string, bool>> fixtures;
    std::string name, expected;
    while (in >> name >> expected) {
        fixtures.emplace_back(name, expected == "trusted");
    }
    return fixtures;
}

}  // namespace installer::test_support
