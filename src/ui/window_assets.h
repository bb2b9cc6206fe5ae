#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <wx/bitmap.h>
#include <wx/graphics.h>
#include <wx/image.h>

namespace installer {

// The window's image assets. Each key has a 1x and a 2x image; both are drawn at the same
// logical size, the 2x one whenever the window's scale factor is above 1. The enumerator's value
// times two is the bitmap slot of its 1x image (the 2x image is the next slot).
enum class AssetKey : std::int32_t {
    LocationLight,
    LocationBrand,
    LocationLabel,
    InstallButton,
    Folder,
    Close,
    SlideSkin,
    SlideBlemish,
    SlideReshape,
    SlideColor,
    SlideBackground,
    ActionBackground,
    CancelModal,
    CancelClose,
    CancelContinue,
    CancelDialog,
};
inline constexpr std::int32_t kAssetKeyCount = 16;
inline constexpr std::int32_t kBitmapSlotCount = 2 * kAssetKeyCount;

// "location-light", "slide-skin", ...: the asset's file name without ".png" / "@2x.png".
std::string_view assetName(AssetKey key);
// The slide image of carousel slide `slideIndex` (0..4).
AssetKey slideAsset(std::int32_t slideIndex);
// True for the five slide images, which are loaded when first needed rather than at start-up.
bool isSlideAsset(AssetKey key);
// The file names of a key's 1x and 2x images: "close.png", "close@2x.png".
std::string assetFileName(AssetKey key, bool doubleScale);

// Where asset images come from: file name -> decoded image, invalid when missing or broken.
using AssetSource = std::function<wxImage(const std::string& fileName)>;

// Decodes the PNG of an embedded program resource. Missing resource or undecodable bytes give an
// invalid image; nothing is logged. GUI thread (uses the toolkit's image handlers).
wxImage loadEmbeddedAsset(const std::string& fileName);

// The 32 bitmaps of the window, loaded from an AssetSource. GUI thread only.
class WindowAssets {
  public:
    explicit WindowAssets(AssetSource source = loadEmbeddedAsset);

    // Loads both images of `key` unless they are loaded already. True when both are valid.
    bool load(AssetKey key);
    bool isLoaded(AssetKey key) const;

    const wxBitmap& bitmap(std::int32_t slot) const { return bitmaps_.at(slot); }

    // The image drawn for `key` at scale factor `scale` (2x above 1), as a bitmap of `renderer`,
    // with its size in pixels. Null when that image is not loaded.
    const wxGraphicsBitmap* graphicsBitmap(AssetKey key, double scale,
                                           wxGraphicsRenderer& renderer) const;
    wxSize pixelSize(AssetKey key, double scale) const;

  private:
    static std::int32_t slotFor(AssetKey key, double scale);

    AssetSource source_;
    std::array<wxImage, kBitmapSlotCount> images_;
    std::array<wxBitmap, kBitmapSlotCount> bitmaps_;
    mutable std::array<wxGraphicsBitmap, kBitmapSlotCount> graphicsBitmaps_;
    mutable wxGraphicsRenderer* graphicsRenderer_ = nullptr;
};

}  // namespace installer
