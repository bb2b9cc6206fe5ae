#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
// The file names of a key's 1x and 2x images: "close.png", "close@2x.png".
std::string assetFileName(AssetKey key, bool doubleScale);

// Where asset images come from: file name -> decoded image, invalid when missing or broken.
using AssetSource = std::function<wxImage(const std::string& fileName)>;
// Tells, without decoding it, whether the image of an asset file is intact, and its size in
// pixels: an empty optional when it is missing or damaged.
using AssetCheck = std::function<std::optional<wxSize>(const std::string& fileName)>;

// Decodes PNG bytes with the toolkit's PNG handler (registering it if needed). Empty, truncated
// or otherwise undecodable bytes give an invalid image; nothing is logged. GUI thread.
wxImage decodePngAsset(std::span<const std::byte> bytes);

// Decodes the PNG of the embedded program resource of an asset file. A missing resource or
// undecodable bytes give an invalid image; nothing is logged. GUI thread.
wxImage loadEmbeddedAsset(const std::string& fileName);

// Checks the PNG of the embedded program resource of an asset file without decoding it (every
// chunk's CRC, see intactPngSize) and gives its size. Empty optional when the resource is
// missing or damaged. Any thread.
std::optional<wxSize> checkEmbeddedAsset(const std::string& fileName);

// The 32 images of the window, decoded from an AssetSource. The window checks all of them when
// it is built, so that a missing or damaged image stops start-up instead of showing up in the
// middle of an installation. With an AssetCheck (the program's own images) the check reads each
// file's CRCs and sizes without decoding it, and an image is decoded when it is first drawn, at
// the scale it is drawn at: the first frame needs six of the 32 images. Without one, checking
// means decoding all 32. Decoded images are kept for the whole run; all 32 hold about 42 MB, of
// which the five slides take 32 MB. GUI thread only.
class WindowAssets {
  public:
    explicit WindowAssets(AssetSource source = loadEmbeddedAsset, AssetCheck check = {});

    // Checks every image: with an AssetCheck, each of the 32 passes the check, and those are
    // decoded when first drawn; without one, loadAll(). True when all 32 are intact; the
    // others are checked anyway.
    bool checkAll();
    // Loads both images of every key. True when all 32 decoded; a failed key is left unloaded
    // and the others are loaded anyway.
    bool loadAll();
    // Starts decoding the images of `keys` at scale factor `scale` on a thread of its own, so
    // that the first frame finds them decoded while the window is being built. Only for checked
    // images (an AssetCheck was given: the program's own images, whose source works on any
    // thread) with the toolkit's PNG handler registered; ignored otherwise, and when images are
    // decoded already. A prefetched image is used only once it has passed checkAll(), exactly as
    // one decoded on first use.
    void prefetch(std::vector<AssetKey> keys, double scale);

    // Loads both images of `key` unless they are loaded already. True when both are valid.
    bool load(AssetKey key);
    bool isLoaded(AssetKey key) const;

    // The image drawn for `key` at scale factor `scale` (2x above 1), as a bitmap of `renderer`,
    // with its size in pixels. A checked image is decoded here on its first use. Null when that
    // image is neither loaded nor checked, or does not decode.
    const wxGraphicsBitmap* graphicsBitmap(AssetKey key, double scale,
                                           wxGraphicsRenderer& renderer) const;
    wxSize pixelSize(AssetKey key, double scale) const;

    // Bytes held by the decoded images (colour and alpha planes).
    std::size_t decodedBytes() const;

  private:
    static std::int32_t slotFor(AssetKey key, double scale);
    // Decodes the image of `slot` unless it is decoded already; true when it is.
    bool decodeSlot(std::int32_t slot) const;
    // Waits for a prefetch under way and keeps what it decoded.
    void collectPrefetch() const;

    AssetSource source_;
    AssetCheck check_;
    // Decoded images; filled on first use for the checked ones.
    mutable std::array<wxImage, kBitmapSlotCount> images_;
    // The sizes of the images that passed the check.
    std::array<wxSize, kBitmapSlotCount> checkedSizes_;
    mutable std::array<wxGraphicsBitmap, kBitmapSlotCount> graphicsBitmaps_;
    // The prefetch under way, and the images it decoded, not yet checked against checkedSizes_.
    mutable std::future<std::vector<std::pair<std::int32_t, wxImage>>> prefetch_;
    mutable std::array<wxImage, kBitmapSlotCount> prefetched_;
    mutable wxGraphicsRenderer* graphicsRenderer_ = nullptr;
};

}  // namespace installer
