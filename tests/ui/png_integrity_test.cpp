#include "ui/png_integrity.h"

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/resources.h"

namespace installer {
namespace {

std::vector<std::byte> embeddedPng(const std::string& fileName) {
    const auto bytes = platform::findResource(platform::assetResourceName(fileName));
    EXPECT_TRUE(bytes.has_value()) << fileName;
    return bytes ? std::vector<std::byte>(bytes->begin(), bytes->end()) : std::vector<std::byte>();
}

// The program's own images give the size they are drawn at, read from their header alone.
TEST(PngIntegrityTest, IntactImagesGiveTheirSize) {
    const struct {
        std::string fileName;
        wxSize size;
    } rows[] = {
        {"location-light.png", {744, 500}},
        {"location-light@2x.png", {1488, 1000}},
        {"slide-skin@2x.png", {1488, 870}},
        {"close.png", {24, 24}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fileName);
        EXPECT_EQ(intactPngSize(embeddedPng(row.fileName)), row.size);
    }
}

// A byte changed anywhere in the file, whichever byte and however changed, is found.
TEST(PngIntegrityTest, AnyChangedByteIsFound) {
    const std::vector<std::byte> intact = embeddedPng("close.png");
    ASSERT_TRUE(intactPngSize(intact));
    for (std::size_t at = 0; at < intact.size(); ++at) {
        for (const std::byte flip : {std::byte{0x01}, std::byte{0x80}, std::byte{0xff}}) {
            std::vector<std::byte> changed = intact;
            changed[at] ^= flip;
            EXPECT_FALSE(intactPngSize(changed)) << "byte " << at;
        }
    }
}

TEST(PngIntegrityTest, CutExtendedOrForeignFilesAreRefused) {
    const std::vector<std::byte> intact = embeddedPng("slide-color.png");
    ASSERT_TRUE(intactPngSize(intact));
    for (const std::size_t keep : {std::size_t{0}, std::size_t{7}, std::size_t{8}, std::size_t{33},
                                   intact.size() / 2, intact.size() - 12, intact.size() - 1}) {
        SCOPED_TRACE(keep);
        EXPECT_FALSE(intactPngSize(std::span(intact).first(keep)));
    }
    std::vector<std::byte> extended = intact;
    extended.push_back(std::byte{0});
    EXPECT_FALSE(intactPngSize(extended)) << "bytes after the end";

    // A chunk before the header, with a valid CRC of its own: IEND moved to the front.
    std::vector<std::byte> reordered(intact.begin(), intact.begin() + 8);
    reordered.insert(reordered.end(), intact.end() - 12, intact.end());
    reordered.insert(reordered.end(), intact.begin() + 8, intact.end());
    EXPECT_FALSE(intactPngSize(reordered));

    const std::string text = "GIF89a not a png at all, only text of some length";
    EXPECT_FALSE(intactPngSize(std::as_bytes(std::span(text))));
}

}  // namespace
}  // namespace installer
