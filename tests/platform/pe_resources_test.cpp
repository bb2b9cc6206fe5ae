/*
 * Reads version data and raw data resources out of signed fixture programs and compares them with
 * known values or with the file the resource was made from. The version tests go from the fixed
 * block to the list of translations, and use a translation as the key for looking up strings. The
 * raw data tests tell apart a program that cannot be read, a resource that is absent and one that
 * exceeds the caller's limit. The last test cuts a good program short to show that incomplete
 * images yield nothing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/pe_resources.h"
#include "support/signed_fixtures.h"

namespace installer {
namespace {

namespace fs = std::filesystem;
using test_support::signedFixture;

std::string contractText(const std::string& fixtureWorkFile) {
    // Binary mode keeps line endings as they are, since the result is compared byte for byte with
    // the embedded resource.
    std::ifstream in(signedFixture("work") / fixtureWorkFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PeResources, ReadsFixedInfoTranslationsAndStrings) {
    const auto resource = platform::readVersionResource(signedFixture("signed-good.exe"));
    ASSERT_TRUE(resource.has_value());
    const auto fixed = resource->fixedInfo();
    ASSERT_TRUE(fixed.has_value());
    EXPECT_EQ(fixed->signature, 0xFEEF04BDu);
    // The high word is the major version and the low word the minor: 0x00010004 is 1.4. With the
    // lower half at 0 the full version is 1.4.0.0.
    EXPECT_EQ(fixed->productVersionMS, 0x00010004u);
    EXPECT_EQ(fixed->productVersionLS, 0u);
    EXPECT_EQ(fixed->fileVersionMS, 0x00010004u);
    const auto translations = resource->translations();
    ASSERT_EQ(translations.size(), 1u);
    // Language 0x804 is Simplified Chinese and code page 1200 is UTF-16. Together they select the
    // string table used below.
    EXPECT_EQ(translations[0].language, 0x804);
    EXPECT_EQ(translations[0].codePage, 1200);
    EXPECT_EQ(resource->stringValue(translations[0], L"ProductName"), L"Vantrell企业版");
    EXPECT_EQ(resource->stringValue(translations[0], L"InternalName"), L"kestrin-vantrell");
    EXPECT_EQ(resource->stringValue(translations[0], L"ProductVersion"), L"1.4.0");
    EXPECT_FALSE(resource->stringValue(translations[0], L"CompanyName").has_value());
    // The name exists under 0x804, but asking with 0x409 finds nothing: the lookup does not fall
    // back to another translation.
    EXPECT_FALSE(resource->stringValue({0x409, 1200}, L"ProductName").has_value());
}

TEST(PeResources, KeepsTheOrderOfSeveralTranslations) {
    const auto resource =
        platform::readVersionResource(signedFixture("second-translation-matches.exe"));
    ASSERT_TRUE(resource.has_value());
    const auto translations = resource->translations();
    ASSERT_EQ(translations.size(), 2u);
    EXPECT_EQ(translations[0].language, 0x409);
    EXPECT_EQ(translations[1].language, 0x804);
    // The two tables hold different versions, so a mix-up between translations would show here
    // even if the language order were right.
    EXPECT_EQ(resource->stringValue(translations[0], L"ProductVersion"), L"9.9.9");
    EXPECT_EQ(resource->stringValue(translations[1], L"ProductVersion"), L"1.4.0");
}

TEST(PeResources, AProgramWithoutAVersionResourceHasNone) {
    EXPECT_FALSE(platform::readVersionResource(signedFixture("no-version-resource.exe")));
    // A file that does not exist gives the same empty result as a program without the resource, so
    // callers cannot tell the two apart by this function.
    EXPECT_FALSE(platform::readVersionResource(signedFixture("no-such-program.exe")));
}

TEST(PeResources, ReadsTheContractResourceWithinItsLimit) {
    const auto good = platform::readRcdataResource(signedFixture("signed-good.exe"), 101, 1048576);
    EXPECT_TRUE(good.programReadable);
    ASSERT_TRUE(good.data.has_value());
    // The resource is bytes with a length and no promised terminator, so the size is passed
    // explicitly.
    const std::string text(reinterpret_cast<const char*>(good.data->data()), good.data->size());
    EXPECT_EQ(text, contractText("contract-good.json"));

    const auto oversized =
        platform::readRcdataResource(signedFixture("contract-oversized.exe"), 101, 1048576);
    // The resource is 1048577 bytes, one over the limit. It is withheld whole rather than cut to
    // fit, and the program still counts as readable. Raising the limit to exactly 1048577 admits
    // it, so the limit is inclusive.
    EXPECT_TRUE(oversized.programReadable);
    EXPECT_FALSE(oversized.data.has_value());
    const auto roomier =
        platform::readRcdataResource(signedFixture("contract-oversized.exe"), 101, 1048577);
    ASSERT_TRUE(roomier.data.has_value());
    EXPECT_EQ(roomier.data->size(), 1048577u);

    const auto missing =
        platform::readRcdataResource(signedFixture("contract-missing.exe"), 101, 1048576);
    EXPECT_TRUE(missing.programReadable);
    EXPECT_FALSE(missing.data.has_value());
    const auto otherId =
        platform::readRcdataResource(signedFixture("signed-good.exe"), 102, 1048576);
    EXPECT_FALSE(otherId.data.has_value());
}

// Cut-off and non-PE files are refused without reading past their end.
TEST(PeResources, RefusesFilesThatAreNoCompleteImage) {
    const fs::path directory =
        fs::temp_directory_path() /
        ("pe-resources-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(directory);
    std::ifstream in(signedFixture("signed-good.exe"), std::ios::binary);
    const std::string whole(std::istreambuf_iterator<char>(in), {});
    // The cuts leave an empty file, the 64 bytes of a DOS header alone, the first 1024 bytes, and
    // half of the image.
    for (const std::size_t length :
         {std::size_t{0}, std::size_t{64}, std::size_t{1024}, whole.size() / 2}) {
        SCOPED_TRACE(length);
        const fs::path cut = directory / "cut.exe";
        std::ofstream(cut, std::ios::binary | std::ios::trunc) << whole.substr(0, length);
        EXPECT_FALSE(platform::readVersionResource(cut).has_value());
        EXPECT_FALSE(platform::readRcdataResource(cut, 101, 1048576).data.has_value());
    }
    // These 19 bytes carry the right opening letters but are shorter than a DOS header, so the
    // program itself is reported unreadable, not just the resource.
    std::ofstream(directory / "text.exe") << "MZ but nothing more";
    EXPECT_FALSE(
        platform::readRcdataResource(directory / "text.exe", 101, 1048576).programReadable);
    fs::remove_all(directory);
}

}  // namespace
}  // namespace installer
