#include "ui/surface_shape.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace installer {

wxRegion coveredRegion(const wxImage& surface, wxSize window, double scale) {
    wxRegion region;
    if (!surface.IsOk() || !surface.HasAlpha() || window.x <= 0 || window.y <= 0) {
        return region;
    }
    const unsigned char* alpha = surface.GetAlpha();
    const int surfaceWidth = surface.GetWidth();
    const int surfaceHeight = surface.GetHeight();
    std::vector<int> columns(static_cast<std::size_t>(window.x));
    for (int x = 0; x < window.x; ++x) {
        columns[static_cast<std::size_t>(x)] =
            std::min(surfaceWidth - 1, static_cast<int>((x + 0.5) * scale));
    }
    // Runs of covered units, one row at a time. Rows with the same runs as the rows above (all
    // but the rows of rounded corners) extend their rectangles: a region built row by row costs
    // a union per row and run, which is most of the work on a tall window.
    std::vector<std::pair<int, int>> blockRuns;  // [start, end) shared by the rows from blockTop
    std::vector<std::pair<int, int>> rowRuns;
    int blockTop = 0;
    const auto closeBlock = [&](int bottom) {
        for (const auto& [start, end] : blockRuns) {
            region.Union(start, blockTop, end - start, bottom - blockTop);
        }
    };
    for (int y = 0; y < window.y; ++y) {
        const int sy = std::min(surfaceHeight - 1, static_cast<int>((y + 0.5) * scale));
        const unsigned char* row = alpha + static_cast<std::size_t>(sy) * surfaceWidth;
        rowRuns.clear();
        int runStart = -1;
        for (int x = 0; x <= window.x; ++x) {
            const bool covered = x < window.x && row[columns[static_cast<std::size_t>(x)]] >= 128;
            if (covered && runStart < 0) {
                runStart = x;
            } else if (!covered && runStart >= 0) {
                rowRuns.emplace_back(runStart, x);
                runStart = -1;
            }
        }
        if (y == 0 || rowRuns != blockRuns) {
            closeBlock(y);
            blockRuns.swap(rowRuns);
            blockTop = y;
        }
    }
    closeBlock(window.y);
    return region;
}

}  // namespace installer
