// The region a window without compositing is cut to: exactly the window units whose centre lies
// on a surface pixel with alpha >= 128, however the rows are grouped.
#include "ui/surface_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

namespace installer {
namespace {

// A surface of `width` x `height` with rounded corners of `radius` (alpha 0 outside the arc,
// a ramp of partial alpha on it), a hole in the middle and a notch on one side.
wxImage roundedSurface(int width, int height, int radius) {
    wxImage image(width, height);
    image.InitAlpha();
    unsigned char* alpha = image.GetAlpha();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double dx = x < radius            ? radius - x - 0.5
                              : x >= width - radius ? x - (width - radius) + 0.5
                                                    : 0.0;
            const double dy = y < radius             ? radius - y - 0.5
                              : y >= height - radius ? y - (height - radius) + 0.5
                                                     : 0.0;
            const double outside = std::hypot(dx, dy) - radius;  // > 0 outside the arc
            double value = outside >= 1.0 ? 0.0 : outside <= -1.0 ? 255.0 : (1.0 - outside) * 127.5;
            if (x > width / 3 && x < width / 2 && y > height / 3 && y < height / 2) {
                value = 0;  // a hole
            }
            if (x >= width - 3 && y > height / 2 && y < height / 2 + 5) {
                value = 100;  // a notch of partial cover
            }
            alpha[static_cast<std::size_t>(y) * width + x] = static_cast<unsigned char>(value);
        }
    }
    return image;
}

// The definition, one window unit at a time.
bool coveredAt(const wxImage& surface, int x, int y, double scale) {
    const int sx = std::min(surface.GetWidth() - 1, static_cast<int>((x + 0.5) * scale));
    const int sy = std::min(surface.GetHeight() - 1, static_cast<int>((y + 0.5) * scale));
    return surface.GetAlpha(sx, sy) >= 128;
}

TEST(SurfaceShape, CoversExactlyTheUnitsOverOpaqueEnoughPixels) {
    struct Case {
        int width;
        int height;
        int radius;
        double scale;
    };
    for (const Case& item : {Case{90, 60, 12, 1.0}, Case{180, 120, 24, 2.0}, Case{135, 90, 18, 1.5},
                             Case{40, 30, 0, 1.0}}) {
        SCOPED_TRACE(testing::Message()
                     << item.width << "x" << item.height << " at " << item.scale);
        const wxImage surface = roundedSurface(item.width, item.height, item.radius);
        const wxSize window(static_cast<int>(item.width / item.scale),
                            static_cast<int>(item.height / item.scale));
        const wxRegion region = coveredRegion(surface, window, item.scale);
        int mismatches = 0;
        for (int y = -1; y <= window.y; ++y) {
            for (int x = -1; x <= window.x; ++x) {
                const bool inside = x >= 0 && y >= 0 && x < window.x && y < window.y;
                const bool expected = inside && coveredAt(surface, x, y, item.scale);
                if ((region.Contains(x, y) == wxInRegion) != expected) {
                    ++mismatches;
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(SurfaceShape, NoAlphaOrNoWindowGivesAnEmptyRegion) {
    EXPECT_TRUE(coveredRegion(wxImage(10, 10), wxSize(10, 10), 1.0).IsEmpty());
    EXPECT_TRUE(coveredRegion(roundedSurface(10, 10, 2), wxSize(0, 10), 1.0).IsEmpty());
    EXPECT_TRUE(coveredRegion(wxImage(), wxSize(10, 10), 1.0).IsEmpty());
}

}  // namespace
}  // namespace installer
