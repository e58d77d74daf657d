/*
 * Reduces a picture to 64 brightness values and measures how far two such grids lie apart, which
 * the frame sampler uses to tell a new shot from a continued one.
 */
#include "search/LumaGrid.h"

#include <cmath>

namespace lumvarde::search::LumaGrid {

std::optional<Grid> compute(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    // Premultiplying before the scale makes transparent pixels count as black in the averages; the
    // second conversion fixes the R, G, B, A byte order the loop reads, whatever format scaled()
    // returns.
    const QImage cells = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied)
                             .scaled(8, 8, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (cells.isNull() || cells.width() != 8 || cells.height() != 8)
        return std::nullopt;
    Grid grid{};
    for (int y = 0; y < 8; ++y) {
        const uchar *pixel = cells.constScanLine(y);
        for (int x = 0; x < 8; ++x, pixel += 4)
            grid[size_t(y * 8 + x)] =
                0.299f * float(pixel[0]) + 0.587f * float(pixel[1]) + 0.114f * float(pixel[2]);
    }
    return grid;
}

float meanDifference(const Grid &a, const Grid &b)
{
    float sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::fabs(a[i] - b[i]);
    return sum / 64.0f;
}

} // namespace lumvarde::search::LumaGrid
