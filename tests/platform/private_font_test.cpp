/*
 * Takes a private font through its two steps, load and then activate, and checks that each
 * succeeds once per object and that activation needs a successful load first. Files that are
 * missing or hold no font are refused on fresh objects, before the real interface font is used.
 */
#include "platform/private_font.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace installer::platform {
namespace {

// The interface font the build cuts, as a file (its path comes from the build).
const std::filesystem::path kFontFile = VANTRELL_TEST_INTERFACE_FONT_FILE;

class PrivateFontTest : public ::testing::Test {
  protected:
    void SetUp() override {
        scratch = std::filesystem::temp_directory_path() /
                  ("private-font-test-" +
                   std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        std::filesystem::create_directories(scratch);
    }
    void TearDown() override {
        // The error code overload keeps a failed cleanup from throwing out of the teardown.
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    }
    std::filesystem::path scratch;
};

TEST_F(PrivateFontTest, LoadsOnlyAFontFileAndOnlyOnce) {
    const std::filesystem::path text = scratch / "not-a-font.otf";
    // The text opens with the tag of an OpenType font with CFF outlines, so looking at the first
    // four bytes would not be enough to refuse it.
    std::ofstream(text) << "OTTO but not a font at all\n";
    const struct {
        const char* name;
        std::filesystem::path file;
    } refused[] = {{"text with a font's name", text}, {"missing file", scratch / "missing.otf"}};
    for (const auto& row : refused) {
        SCOPED_TRACE(row.name);
        PrivateFont font;
        EXPECT_FALSE(font.load(row.file));
        EXPECT_FALSE(font.activate());  // nothing loaded
    }

    ASSERT_TRUE(std::filesystem::exists(kFontFile)) << kFontFile;
    PrivateFont font;
    EXPECT_FALSE(font.activate());  // not loaded yet
    ASSERT_TRUE(font.load(kFontFile));
    // The refused second load leaves the first one intact, as the activation that follows still
    // succeeds.
    EXPECT_FALSE(font.load(kFontFile));  // once only
    EXPECT_TRUE(font.activate());
    EXPECT_FALSE(font.activate());
}

}  // namespace
}  // namespace installer::platform
