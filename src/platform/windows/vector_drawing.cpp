#include "platform/vector_drawing.h"

#include <windows.h>
// GDI+ needs the COM declarations that a lean windows.h leaves out, and min and max, which
// NOMINMAX takes away.
#include <objidl.h>

#include <algorithm>
using std::max;
using std::min;
#include <gdiplus.h>

namespace installer::platform {

// The toolkit's GDI+ context: its native context is a Gdiplus::Graphics and its bitmaps are
// Gdiplus::Bitmap objects. Another renderer (Direct2D) gets the toolkit's own settings.

namespace {

Gdiplus::Graphics* gdiPlusGraphics(wxGraphicsContext& context) {
    if (context.GetRenderer() != wxGraphicsRenderer::GetGDIPlusRenderer()) {
        return nullptr;
    }
    return static_cast<Gdiplus::Graphics*>(context.GetNativeContext());
}

}  // namespace

void prepareTextRendering(wxGraphicsContext& context) {
    if (Gdiplus::Graphics* graphics = gdiPlusGraphics(context)) {
        // Anti-aliased outlines as they are, without grid fitting.
        graphics->SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
        return;
    }
    context.SetAntialiasMode(wxANTIALIAS_DEFAULT);
}

void drawImage(wxGraphicsContext& context, const wxGraphicsBitmap& image, const wxSize& pixelSize,
               const wxRect2DDouble& target, ImageInterpolation interpolation) {
    if (pixelSize.x <= 0 || pixelSize.y <= 0 || image.IsNull()) {
        return;
    }
    Gdiplus::Graphics* graphics = gdiPlusGraphics(context);
    auto* bitmap = static_cast<Gdiplus::Bitmap*>(image.GetNativeBitmap());
    if (graphics == nullptr || bitmap == nullptr) {
        const wxInterpolationQuality previous = context.GetInterpolationQuality();
        context.SetInterpolationQuality(interpolation == ImageInterpolation::None
                                            ? wxINTERPOLATION_NONE
                                            : wxINTERPOLATION_BEST);
        context.DrawBitmap(image, target.m_x, target.m_y, target.m_width, target.m_height);
        context.SetInterpolationQuality(previous);
        return;
    }
    const Gdiplus::GraphicsState saved = graphics->Save();
    graphics->SetInterpolationMode(interpolation == ImageInterpolation::None
                                       ? Gdiplus::InterpolationModeNearestNeighbor
                                       : Gdiplus::InterpolationModeHighQualityBicubic);
    // Pixel centres at half coordinates, so that an image landing pixel for pixel (at twice its
    // size, too) is copied exactly instead of shifted by half a pixel.
    graphics->SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    // No image attributes: GDI+ then samples outside the image as transparent, never as a
    // smeared copy of its edge.
    const Gdiplus::RectF destination(
        static_cast<Gdiplus::REAL>(target.m_x), static_cast<Gdiplus::REAL>(target.m_y),
        static_cast<Gdiplus::REAL>(target.m_width), static_cast<Gdiplus::REAL>(target.m_height));
    graphics->DrawImage(bitmap, destination, 0, 0, static_cast<Gdiplus::REAL>(pixelSize.x),
                        static_cast<Gdiplus::REAL>(pixelSize.y), Gdiplus::UnitPixel);
    graphics->Restore(saved);
}

}  // namespace installer::platform
