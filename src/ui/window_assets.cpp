/*
 * Turns asset keys into PNG file names, checks and decodes those images, and hands them out as
 * renderer bitmaps. WindowAssets keeps one slot per image and scale in parallel arrays: checked
 * sizes, prefetched images, decoded images and converted bitmaps. An image reaches the decoded
 * array either eagerly through load(), or lazily through decodeSlot(), which accepts it only at
 * the size checkAll() recorded. So with an AssetCheck, checkAll() has to run before the first
 * graphicsBitmap() call, while prefetch() may start earlier because its results wait for that
 * comparison.
 */
#include "ui/window_assets.h"

#include <system_error>
#include <utility>

#include <wx/log.h>
#include <wx/mstream.h>

#include "platform/resources.h"
#include "ui/png_integrity.h"

namespace installer {

namespace {

// Indexed by the enumerator's value, so the order must follow AssetKey exactly. A missing last
// name would still compile and leave an empty string.
constexpr std::array<std::string_view, kAssetKeyCount> kAssetNames = {
    "location-light", "location-brand", "location-label",   "install-button",
    "folder",         "close",          "slide-skin",       "slide-blemish",
    "slide-reshape",  "slide-color",    "slide-background", "action-background",
    "cancel-modal",   "cancel-close",   "cancel-continue",  "cancel-dialog",
};

}  // namespace

std::string_view assetName(AssetKey key) {
    return kAssetNames.at(static_cast<std::size_t>(key));
}

// Relies on the five slide keys standing next to each other in AssetKey: index 4 gives 6 + 4 = 10,
// SlideBackground. The index is not checked here, and 5 would give ActionBackground.
AssetKey slideAsset(std::int32_t slideIndex) {
    return static_cast<AssetKey>(static_cast<std::int32_t>(AssetKey::SlideSkin) + slideIndex);
}

std::string assetFileName(AssetKey key, bool doubleScale) {
    return std::string(assetName(key)) + (doubleScale ? "@2x.png" : ".png");
}

wxImage decodePngAsset(std::span<const std::byte> bytes) {
    if (bytes.empty()) {
        return {};
    }
    // The toolkit's handler list is global and takes ownership of the new handler.
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) {
        wxImage::AddHandler(new wxPNGHandler);
    }
    // A broken image must not raise the toolkit's error dialog: the caller reports it.
    wxLogNull quiet;
    // The stream reads the caller's bytes in place, so they must stay valid until LoadFile
    // returns.
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    wxImage image;
    if (!image.LoadFile(stream, wxBITMAP_TYPE_PNG) || !image.IsOk() || image.GetWidth() <= 0 ||
        image.GetHeight() <= 0) {
        return {};
    }
    return image;
}

wxImage loadEmbeddedAsset(const std::string& fileName) {
    const auto bytes = platform::findResource(platform::assetResourceName(fileName));
    return bytes ? decodePngAsset(*bytes) : wxImage();
}

std::optional<wxSize> checkEmbeddedAsset(const std::string& fileName) {
    const auto bytes = platform::findResource(platform::assetResourceName(fileName));
    return bytes ? intactPngSize(*bytes) : std::nullopt;
}

WindowAssets::WindowAssets(AssetSource source, AssetCheck check)
    : source_(std::move(source)), check_(std::move(check)) {}

// Close (5) has slot 10 at scale 1.0 and slot 11 at 1.25 or 2.0.
std::int32_t WindowAssets::slotFor(AssetKey key, double scale) {
    return 2 * static_cast<std::int32_t>(key) + (scale > 1.0 ? 1 : 0);
}

bool WindowAssets::isLoaded(AssetKey key) const {
    const std::int32_t slot = 2 * static_cast<std::int32_t>(key);
    return images_[slot].IsOk() && images_[slot + 1].IsOk();
}

bool WindowAssets::checkAll() {
    if (!check_) {
        return loadAll();
    }
    bool ok = true;
    for (std::int32_t k = 0; k < kAssetKeyCount; ++k) {
        const auto key = static_cast<AssetKey>(k);
        const std::optional<wxSize> single = check_(assetFileName(key, false));
        const std::optional<wxSize> twice = check_(assetFileName(key, true));
        // The 2x image is drawn in the place of the 1x one, so it must be exactly twice as big.
        if (!single || !twice || *twice != *single * 2) {
            // Neither size of a failed pair is recorded, so a good 1x image is not drawn lazily
            // when its 2x partner is bad. A 744 x 435 image needs a partner of exactly 1488 x 870.
            ok = false;
            continue;
        }
        checkedSizes_[2 * k] = *single;
        checkedSizes_[2 * k + 1] = *twice;
    }
    return ok;
}

bool WindowAssets::loadAll() {
    bool ok = true;
    for (std::int32_t k = 0; k < kAssetKeyCount; ++k) {
        // load() stands on the left of && so that it still runs after an earlier key has failed.
        ok = load(static_cast<AssetKey>(k)) && ok;
    }
    return ok;
}

bool WindowAssets::load(AssetKey key) {
    if (isLoaded(key)) {
        return true;
    }
    bool ok = true;
    for (const bool doubleScale : {false, true}) {
        const std::int32_t slot = 2 * static_cast<std::int32_t>(key) + (doubleScale ? 1 : 0);
        wxImage image = source_ ? source_(assetFileName(key, doubleScale)) : wxImage();
        if (!image.IsOk() || image.GetWidth() <= 0 || image.GetHeight() <= 0) {
            ok = false;
            continue;
        }
        // Only the image is kept: the drawing converts it for the renderer when first drawn, so
        // a second copy as a toolkit bitmap would only double the memory.
        if (!image.HasAlpha()) {
            image.InitAlpha();
        }
        images_[slot] = std::move(image);
        // Drops the bitmap made from the previous image, so the next draw converts the new one.
        graphicsBitmaps_[slot] = wxGraphicsBitmap();
    }
    return ok;
}

void WindowAssets::prefetch(std::vector<AssetKey> keys, double scale) {
    if (!check_ || !source_ || prefetch_.valid() ||
        wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) {
        return;
    }
    std::vector<std::int32_t> slots;
    for (const AssetKey key : keys) {
        const std::int32_t slot = slotFor(key, scale);
        if (!images_[slot].IsOk()) {
            slots.push_back(slot);
        }
    }
    if (slots.empty()) {
        return;
    }
    try {
        // The thread works on its own copies of the source and the slot list and touches no
        // member; its results come back only through the future. Destroying that future waits for
        // the thread to end.
        prefetch_ = std::async(std::launch::async, [source = source_, slots] {
            std::vector<std::pair<std::int32_t, wxImage>> decoded;
            for (const std::int32_t slot : slots) {
                wxImage image =
                    source(assetFileName(static_cast<AssetKey>(slot / 2), slot % 2 == 1));
                if (image.IsOk() && !image.HasAlpha()) {
                    image.InitAlpha();
                }
                decoded.emplace_back(slot, std::move(image));
            }
            return decoded;
        });
    } catch (const std::system_error&) {
        // No thread to be had: every image is decoded when first drawn instead.
    }
}

void WindowAssets::collectPrefetch() const {
    // get() leaves the future invalid, so the results are taken once and later calls return here
    // at once.
    if (!prefetch_.valid()) {
        return;
    }
    for (auto& [slot, image] : prefetch_.get()) {
        prefetched_[slot] = std::move(image);
    }
}

bool WindowAssets::decodeSlot(std::int32_t slot) const {
    if (images_[slot].IsOk()) {
        return true;
    }
    // A default size marks a slot that has not passed the check.
    if (checkedSizes_[slot] == wxSize() || !source_) {
        return false;
    }
    // Waits for the whole batch, even when this slot is not part of it.
    collectPrefetch();
    const auto key = static_cast<AssetKey>(slot / 2);
    wxImage image = prefetched_[slot].IsOk() ? std::move(prefetched_[slot])
                                             : source_(assetFileName(key, slot % 2 == 1));
    // A prefetched image is tried once: if its size is refused below, the next call asks the
    // source again.
    prefetched_[slot] = wxImage();
    if (!image.IsOk() || image.GetSize() != checkedSizes_[slot]) {
        return false;
    }
    if (!image.HasAlpha()) {
        image.InitAlpha();
    }
    images_[slot] = std::move(image);
    graphicsBitmaps_[slot] = wxGraphicsBitmap();
    return true;
}

const wxGraphicsBitmap* WindowAssets::graphicsBitmap(AssetKey key, double scale,
                                                     wxGraphicsRenderer& renderer) const {
    const std::int32_t slot = slotFor(key, scale);
    if (!decodeSlot(slot)) {
        return nullptr;
    }
    // A bitmap can be drawn only by the renderer that made it, so a change of renderer empties the
    // whole cache, including bitmaps behind pointers returned earlier.
    if (graphicsRenderer_ != &renderer) {
        graphicsBitmaps_.fill(wxGraphicsBitmap());
        graphicsRenderer_ = &renderer;
    }
    // Converting an image for the renderer costs a pass over all its pixels; the animation
    // redraws 60 times a second, so the converted image is kept.
    if (graphicsBitmaps_[slot].IsNull()) {
        graphicsBitmaps_[slot] = renderer.CreateBitmapFromImage(images_[slot]);
    }
    return &graphicsBitmaps_[slot];
}

wxSize WindowAssets::pixelSize(AssetKey key, double scale) const {
    const std::int32_t slot = slotFor(key, scale);
    // The checked size answers before the image is decoded; with neither, the result is 0 x 0.
    return images_[slot].IsOk() ? images_[slot].GetSize() : checkedSizes_[slot];
}

std::size_t WindowAssets::decodedBytes() const {
    std::size_t total = 0;
    for (const wxImage& image : images_) {
        if (image.IsOk()) {
            const std::size_t pixels = static_cast<std::size_t>(image.GetWidth()) *
                                       static_cast<std::size_t>(image.GetHeight());
            // A 744 x 435 image with alpha counts 323,640 x 4 = 1,294,560 bytes. Prefetched images
            // not yet used and converted bitmaps are not counted.
            total += pixels * (image.HasAlpha() ? 4 : 3);
        }
    }
    return total;
}

}  // namespace installer
