#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace installer::test_support {

// The bytes of resource (type, id), first language, of a 64-bit PE file, read straight from the
// file: a small reader of its own so that the package tests check the built programs without
// relying on the code under test. Empty optional when the file or the resource is malformed or
// absent.
std::optional<std::string> peResourceBytes(const std::filesystem::path& program, std::uint16_t type,
                                           std::uint16_t id);

// A string value of a version resource block (VS_VERSIONINFO): the UTF-16 text stored after the
// key `name` in any string table, converted to UTF-8. Empty optional when absent.
std::optional<std::string> versionString(const std::string& block, const std::u16string& name);

struct FixedVersion {
    std::uint32_t fileMS = 0, fileLS = 0, productMS = 0, productLS = 0;
};
// The fixed file information of a version resource block; empty optional without its signature.
std::optional<FixedVersion> fixedVersion(const std::string& block);

}  // namespace installer::test_support
