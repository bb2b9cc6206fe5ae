#pragma once

// Synthetic window images for tests: every asset is one solid colour, distinct per key and per
// scale, so a pixel of a drawing tells which image landed there.

#include <map>
#include <ostream>
#include <string>

#include <wx/image.h>

#include "ui/window_assets.h"

namespace installer {
namespace {

struct Rgb {
    int r;
    int g;
    int b;
    bool operator==(const Rgb&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Every synthetic asset is one solid colour, distinct per key and per scale, so a pixel tells
// which image landed there. location-light is fully transparent so that the page's own white
// shape shows through it.
inline Rgb assetColour(AssetKey key, bool doubleScale) {
    const int k = static_cast<int>(key);
    return doubleScale ? Rgb{30 + 11 * k, 40 + 5 * k, 201 - 6 * k}
                       : Rgb{20 + 13 * k, 200 - 7 * k, 60 + 9 * k};
}

inline wxSize logicalAssetSize(AssetKey key) {
    switch (key) {
        case AssetKey::LocationLight:
            return {744, 500};
        case AssetKey::LocationBrand:
            return {112, 118};
        case AssetKey::LocationLabel:
            return {48, 13};
        case AssetKey::InstallButton:
            return {240, 48};
        case AssetKey::Folder:
            return {16, 16};
        case AssetKey::Close:
            return {24, 24};
        case AssetKey::ActionBackground:
            return {240, 48};
        case AssetKey::CancelModal:
            return {310, 140};
        case AssetKey::CancelClose:
            return {16, 16};
        case AssetKey::CancelContinue:
            return {68, 28};
        case AssetKey::CancelDialog:
            return {310, 140};
        default:
            return {744, 435};  // the slides
    }
}

inline wxImage syntheticAsset(AssetKey key, bool doubleScale, bool checkered) {
    const int factor = doubleScale ? 2 : 1;
    const wxSize size = logicalAssetSize(key) * factor;
    wxImage image(size);
    image.InitAlpha();
    const Rgb colour = assetColour(key, doubleScale);
    for (int y = 0; y < size.y; ++y) {
        for (int x = 0; x < size.x; ++x) {
            const bool dark = checkered && (x + y) % 2 == 1;
            image.SetRGB(x, y, dark ? 0 : colour.r, dark ? 0 : colour.g, dark ? 0 : colour.b);
            image.SetAlpha(x, y, key == AssetKey::LocationLight ? 0 : 255);
        }
    }
    return image;
}

// A source that serves a synthetic image for every asset file; the slide-skin images are a
// one-pixel checkerboard so that interpolation shows. Images are made once per process.
inline wxImage syntheticSource(const std::string& fileName) {
    static std::map<std::string, wxImage> cache;
    if (const auto found = cache.find(fileName); found != cache.end()) {
        return found->second;
    }
    for (int k = 0; k < kAssetKeyCount; ++k) {
        const auto key = static_cast<AssetKey>(k);
        for (const bool doubleScale : {false, true}) {
            if (assetFileName(key, doubleScale) == fileName) {
                return cache[fileName] =
                           syntheticAsset(key, doubleScale, key == AssetKey::SlideSkin);
            }
        }
    }
    return {};
}

}  // namespace
}  // namespace installer
