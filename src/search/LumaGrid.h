#pragma once

#include <QImage>

#include <array>
#include <optional>

// The coarse picture the frame sampler compares frames by: the whole image squeezed to 8 × 8 with a
// smooth scale, each cell's luminance 0.299 R + 0.587 G + 0.114 B on the 0-255 values (alpha
// premultiplied, so transparent parts count as black).
namespace lumvarde::search::LumaGrid {

using Grid = std::array<float, 64>;

// Row by row from the top-left cell; none for a null image.
[[nodiscard]] std::optional<Grid> compute(const QImage &image);

// The mean absolute difference of the 64 cells.
[[nodiscard]] float meanDifference(const Grid &a, const Grid &b);

} // namespace lumvarde::search::LumaGrid
