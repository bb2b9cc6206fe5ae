#include "platform/vector_drawing.h"

#include <cairo.h>

namespace installer::platform {

// The toolkit's cairo context ignores SetInterpolationQuality and hands every image pattern the
// default "good" filter, so images are drawn here with the filter set on the pattern itself.

void prepareTextRendering(wxGraphicsContext& context) {
    auto* cairo = static_cast<cairo_t*>(context.GetNativeContext());
    if (cairo == nullptr) {
        return;
    }
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cairo, options);
    cairo_font_options_destroy(options);
}

void drawImage(wxGraphicsContext& context, const wxGraphicsBitmap& image, const wxSize& pixelSize,
               const wxRect2DDouble& target, ImageInterpolation interpolation) {
    auto* cairo = static_cast<cairo_t*>(context.GetNativeContext());
    auto* surface = static_cast<cairo_surface_t*>(image.GetNativeBitmap());
    if (cairo == nullptr || surface == nullptr || pixelSize.x <= 0 || pixelSize.y <= 0) {
        return;
    }
    cairo_save(cairo);
    cairo_translate(cairo, target.m_x, target.m_y);
    cairo_scale(cairo, target.m_width / pixelSize.x, target.m_height / pixelSize.y);
    cairo_set_source_surface(cairo, surface, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cairo);
    cairo_pattern_set_filter(pattern, interpolation == ImageInterpolation::None
                                          ? CAIRO_FILTER_NEAREST
                                          : CAIRO_FILTER_BEST);
    // Pixels outside the image are transparent, never a smeared copy of its edge.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
    cairo_rectangle(cairo, 0, 0, pixelSize.x, pixelSize.y);
    cairo_fill(cairo);
    cairo_restore(cairo);
}

}  // namespace installer::platform
