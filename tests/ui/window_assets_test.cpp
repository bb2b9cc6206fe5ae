#include "ui/window_assets.h"

#include <gtest/gtest.h>

#include "ui/gui_test_environment.h"

namespace installer {
namespace {

TEST(WindowAssetsTest, FileNamesFollowTheKeys) {
    EXPECT_EQ(assetFileName(AssetKey::LocationLight, false), "location-light.png");
    EXPECT_EQ(assetFileName(AssetKey::SlideBackground, true), "slide-background@2x.png");
    EXPECT_EQ(assetFileName(AssetKey::CancelDialog, false), "cancel-dialog.png");
    for (std::int32_t slide = 0; slide < 5; ++slide) {
        EXPECT_TRUE(isSlideAsset(slideAsset(slide))) << slide;
    }
    EXPECT_EQ(slideAsset(0), AssetKey::SlideSkin);
    EXPECT_FALSE(isSlideAsset(AssetKey::ActionBackground));
}

// Every image the window draws is embedded, decodes, and has the logical size of its place
// (1x) or exactly twice that (2x), so that both land pixel for pixel.
TEST(WindowAssetsTest, EmbeddedImagesHaveTheirDrawnSizes) {
    REQUIRE_GUI_TOOLKIT();
    struct Row {
        AssetKey key;
        wxSize size;
    };
    const Row rows[] = {
        {AssetKey::LocationLight, {744, 500}},
        {AssetKey::LocationBrand, {112, 118}},
        {AssetKey::LocationLabel, {48, 13}},
        {AssetKey::InstallButton, {240, 48}},
        {AssetKey::Folder, {16, 16}},
        {AssetKey::Close, {24, 24}},
        {AssetKey::SlideSkin, {744, 435}},
        {AssetKey::SlideBlemish, {744, 435}},
        {AssetKey::SlideReshape, {744, 435}},
        {AssetKey::SlideColor, {744, 435}},
        {AssetKey::SlideBackground, {744, 435}},
        {AssetKey::ActionBackground, {240, 48}},
        {AssetKey::CancelModal, {310, 140}},
        {AssetKey::CancelClose, {16, 16}},
        {AssetKey::CancelContinue, {68, 28}},
        {AssetKey::CancelDialog, {310, 140}},
    };
    WindowAssets assets;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(assetName(row.key)));
        ASSERT_TRUE(assets.load(row.key));
        EXPECT_EQ(assets.pixelSize(row.key, 1.0), row.size);
        EXPECT_EQ(assets.pixelSize(row.key, 2.0), row.size * 2);
        EXPECT_EQ(assets.pixelSize(row.key, 1.25), row.size * 2) << "2x above scale 1";
    }
}

TEST(WindowAssetsTest, MissingOrBrokenImagesDoNotLoad) {
    REQUIRE_GUI_TOOLKIT();
    EXPECT_FALSE(loadEmbeddedAsset("no-such-image.png").IsOk());
    WindowAssets onlyOneScale([](const std::string& fileName) {
        return fileName == "close.png" ? wxImage(24, 24) : wxImage();
    });
    EXPECT_FALSE(onlyOneScale.load(AssetKey::Close));
    EXPECT_FALSE(onlyOneScale.isLoaded(AssetKey::Close));
}

}  // namespace
}  // namespace installer
