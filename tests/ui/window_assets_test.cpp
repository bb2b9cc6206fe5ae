#include "ui/window_assets.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <wx/mstream.h>

#include "ui/gui_test_environment.h"
#include "ui/synthetic_assets.h"

namespace installer {
namespace {

std::vector<std::byte> encodePng(const wxImage& image) {
    wxMemoryOutputStream out;
    EXPECT_TRUE(image.SaveFile(out, wxBITMAP_TYPE_PNG));
    std::vector<std::byte> bytes(out.GetSize());
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

// How a stored image can be damaged.
enum class Damage { Missing, Empty, Truncated, FlippedPixelByte, NotPng };

std::vector<std::byte> damaged(std::vector<std::byte> png, Damage damage) {
    switch (damage) {
        case Damage::Missing:
        case Damage::Empty:
            return {};
        case Damage::Truncated:
            png.resize(png.size() * 2 / 3);
            return png;
        case Damage::FlippedPixelByte:
            // Inside the compressed pixel data: the chunk's checksum no longer matches.
            png[png.size() / 2] ^= std::byte{0x5a};
            return png;
        case Damage::NotPng:
            png[1] = std::byte{'J'};
            return png;
    }
    return png;
}

TEST(WindowAssetsTest, FileNamesFollowTheKeys) {
    EXPECT_EQ(assetFileName(AssetKey::LocationLight, false), "location-light.png");
    EXPECT_EQ(assetFileName(AssetKey::SlideBackground, true), "slide-background@2x.png");
    EXPECT_EQ(assetFileName(AssetKey::CancelDialog, false), "cancel-dialog.png");
    EXPECT_EQ(slideAsset(0), AssetKey::SlideSkin);
    EXPECT_EQ(slideAsset(4), AssetKey::SlideBackground);
}

// Every image the window draws is embedded, decodes, and has the logical size of its place
// (1x) or exactly twice that (2x), so that both land pixel for pixel.
TEST(WindowAssetsTest, EmbeddedImagesHaveTheirDrawnSizes) {
    REQUIRE_GUI_TOOLKIT();
    WindowAssets assets;
    ASSERT_TRUE(assets.loadAll());
    for (std::int32_t k = 0; k < kAssetKeyCount; ++k) {
        const auto key = static_cast<AssetKey>(k);
        SCOPED_TRACE(std::string(assetName(key)));
        EXPECT_EQ(assets.pixelSize(key, 1.0), logicalAssetSize(key));
        EXPECT_EQ(assets.pixelSize(key, 2.0), logicalAssetSize(key) * 2);
        EXPECT_EQ(assets.pixelSize(key, 1.25), logicalAssetSize(key) * 2) << "2x above scale 1";
    }
    // All 32 images stay decoded, colour and alpha: 4 bytes a pixel, 1x plus 2x is 5 times the
    // logical area.
    std::size_t expected = 0;
    for (std::int32_t k = 0; k < kAssetKeyCount; ++k) {
        const wxSize size = logicalAssetSize(static_cast<AssetKey>(k));
        expected += 5u * 4u * static_cast<std::size_t>(size.x) * static_cast<std::size_t>(size.y);
    }
    EXPECT_EQ(assets.decodedBytes(), expected);
}

TEST(WindowAssetsTest, DecodesOnlyIntactPng) {
    REQUIRE_GUI_TOOLKIT();
    const wxImage original = syntheticAsset(AssetKey::SlideColor, false, true);
    const std::vector<std::byte> png = encodePng(original);
    const wxImage decoded = decodePngAsset(png);
    ASSERT_TRUE(decoded.IsOk());
    EXPECT_EQ(decoded.GetSize(), original.GetSize());
    EXPECT_EQ(decoded.GetRed(1, 0), 0) << "checkerboard kept";
    EXPECT_EQ(decoded.GetRed(0, 0), original.GetRed(0, 0));

    for (const Damage damage :
         {Damage::Empty, Damage::Truncated, Damage::FlippedPixelByte, Damage::NotPng}) {
        SCOPED_TRACE(static_cast<int>(damage));
        EXPECT_FALSE(decodePngAsset(damaged(png, damage)).IsOk());
    }
    EXPECT_FALSE(loadEmbeddedAsset("no-such-image.png").IsOk());
}

// One missing or damaged image, whichever and at whichever scale, makes loading fail; the other
// images load regardless.
TEST(WindowAssetsTest, AnyMissingOrDamagedImageFailsLoadingAll) {
    REQUIRE_GUI_TOOLKIT();
    struct Row {
        AssetKey key;
        bool doubleScale;
        Damage damage;
    };
    const Row rows[] = {
        {AssetKey::SlideReshape, false, Damage::Missing},
        {AssetKey::SlideBackground, true, Damage::Truncated},
        {AssetKey::SlideSkin, true, Damage::FlippedPixelByte},
        {AssetKey::Close, true, Damage::Missing},
        {AssetKey::CancelDialog, false, Damage::NotPng},
    };
    for (const Row& row : rows) {
        const std::string target = assetFileName(row.key, row.doubleScale);
        SCOPED_TRACE(target + " damage " + std::to_string(static_cast<int>(row.damage)));
        const std::vector<std::byte> bad =
            damaged(encodePng(syntheticAsset(row.key, row.doubleScale, false)), row.damage);
        WindowAssets assets([&](const std::string& fileName) {
            return fileName == target ? decodePngAsset(bad) : syntheticSource(fileName);
        });
        EXPECT_FALSE(assets.loadAll());
        EXPECT_FALSE(assets.isLoaded(row.key));
        EXPECT_EQ(assets.pixelSize(row.key, row.doubleScale ? 2.0 : 1.0), wxSize());
        for (std::int32_t k = 0; k < kAssetKeyCount; ++k) {
            if (static_cast<AssetKey>(k) != row.key) {
                EXPECT_TRUE(assets.isLoaded(static_cast<AssetKey>(k))) << k;
            }
        }
    }
}

// The program's own images are checked without decoding; each is decoded when first drawn, at
// the scale it is drawn at only, and then has the size the check found.
TEST(WindowAssetsTest, CheckedImagesAreDecodedWhenFirstDrawn) {
    REQUIRE_GUI_TOOLKIT();
    WindowAssets assets(loadEmbeddedAsset, checkEmbeddedAsset);
    ASSERT_TRUE(assets.checkAll());
    EXPECT_EQ(assets.decodedBytes(), 0u);
    EXPECT_EQ(assets.pixelSize(AssetKey::SlideSkin, 2.0),
              logicalAssetSize(AssetKey::SlideSkin) * 2);

    wxGraphicsRenderer* renderer = wxGraphicsRenderer::GetDefaultRenderer();
    ASSERT_NE(renderer, nullptr);
    ASSERT_NE(assets.graphicsBitmap(AssetKey::Close, 1.0, *renderer), nullptr);
    const wxSize close = logicalAssetSize(AssetKey::Close);
    EXPECT_EQ(assets.decodedBytes(), 4u * static_cast<std::size_t>(close.x * close.y))
        << "only the 1x image of the one drawn key";
    ASSERT_NE(assets.graphicsBitmap(AssetKey::SlideColor, 1.5, *renderer), nullptr);
    EXPECT_EQ(assets.pixelSize(AssetKey::SlideColor, 1.5),
              logicalAssetSize(AssetKey::SlideColor) * 2);
}

// Prefetched images are decoded on another thread and used as they are, the source not asked
// again; one the check then refuses is never drawn, prefetched or not.
TEST(WindowAssetsTest, PrefetchedImagesAreDecodedElsewhereAndStillChecked) {
    REQUIRE_GUI_TOOLKIT();
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) {
        wxImage::AddHandler(new wxPNGHandler);
    }
    const std::thread::id gui = std::this_thread::get_id();
    std::mutex mutex;
    std::vector<std::pair<std::string, bool>> decoded;  // file name, on the GUI thread
    const AssetSource source = [&](const std::string& fileName) {
        {
            std::lock_guard lock(mutex);
            decoded.emplace_back(fileName, std::this_thread::get_id() == gui);
        }
        return loadEmbeddedAsset(fileName);
    };
    const AssetCheck refuseClose = [](const std::string& fileName) {
        return fileName == "close.png" ? std::nullopt : checkEmbeddedAsset(fileName);
    };
    WindowAssets assets(source, refuseClose);
    assets.prefetch({AssetKey::LocationLight, AssetKey::Close}, 1.0);
    EXPECT_FALSE(assets.checkAll());

    wxGraphicsRenderer* renderer = wxGraphicsRenderer::GetDefaultRenderer();
    ASSERT_NE(renderer, nullptr);
    EXPECT_NE(assets.graphicsBitmap(AssetKey::LocationLight, 1.0, *renderer), nullptr);
    EXPECT_EQ(assets.pixelSize(AssetKey::LocationLight, 1.0),
              logicalAssetSize(AssetKey::LocationLight));
    EXPECT_EQ(assets.graphicsBitmap(AssetKey::Close, 1.0, *renderer), nullptr)
        << "a prefetched image the check refused";
    const std::vector<std::pair<std::string, bool>> expected = {{"location-light.png", false},
                                                                {"close.png", false}};
    EXPECT_EQ(decoded, expected) << "each decoded once, off the GUI thread";

    // Without a check, the source may not be safe on another thread: nothing is prefetched.
    decoded.clear();
    {
        WindowAssets unchecked(source);
        unchecked.prefetch({AssetKey::Folder}, 1.0);
    }  // a prefetch under way would be waited for here
    EXPECT_TRUE(decoded.empty());
}

// Checking fails for any image the check refuses, and for a 2x image that is not exactly twice
// its 1x image; the failing key is never drawn, the others are.
TEST(WindowAssetsTest, AnyRefusedImageFailsCheckingAll) {
    REQUIRE_GUI_TOOLKIT();
    const struct {
        std::string fileName;
        std::optional<wxSize> reported;
        AssetKey key;
    } rows[] = {
        {"slide-background@2x.png", std::nullopt, AssetKey::SlideBackground},
        {"cancel-dialog.png", std::nullopt, AssetKey::CancelDialog},
        {"location-light@2x.png", wxSize(1488, 999), AssetKey::LocationLight},
    };
    wxGraphicsRenderer* renderer = wxGraphicsRenderer::GetDefaultRenderer();
    ASSERT_NE(renderer, nullptr);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fileName);
        WindowAssets assets(loadEmbeddedAsset, [&](const std::string& fileName) {
            return fileName == row.fileName ? row.reported : checkEmbeddedAsset(fileName);
        });
        EXPECT_FALSE(assets.checkAll());
        EXPECT_EQ(assets.graphicsBitmap(row.key, 1.0, *renderer), nullptr);
        EXPECT_EQ(assets.graphicsBitmap(row.key, 2.0, *renderer), nullptr);
        EXPECT_NE(assets.graphicsBitmap(AssetKey::Folder, 1.0, *renderer), nullptr);
    }
}

}  // namespace
}  // namespace installer
