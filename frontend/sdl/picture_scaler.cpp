/*
 * Scales an RGB picture as if each pixel were first repeated a whole number of times and the
 * result then blended linearly to the target size, which leaves pixels sharp with narrow blended
 * edges. set_sizes must come first, as it builds the tap tables for columns and rows that the
 * other methods read. reached turns a changed source area into the target pixels it affects, and
 * scale computes such an area. blended_rows_ is working space, refilled by each scale that draws.
 */
#include "frontend/sdl/picture_scaler.h"

#include <algorithm>

namespace frontend::sdl {

ScaleTaps scale_taps(int source, int target) {
    ScaleTaps taps;
    if (source <= 0 || target <= 0) return taps;
    // Rounded up, so the enlarged picture is never smaller than the target: 320 to 1000 gives
    // factor 4 and 1280 enlarged pixels.
    const int64_t factor = std::max<int64_t>(1, (target + source - 1) / source);
    const int64_t enlarged = source * factor;
    taps.first.resize(target);
    taps.second.resize(target);
    taps.weight.resize(target);
    for (int i = 0; i < target; ++i) {
        // The target pixel's centre in enlarged pixels, less half a pixel:
        // ((2i + 1) * enlarged - target) / (2 * target).
        const int64_t numerator = (2 * static_cast<int64_t>(i) + 1) * enlarged - target;
        const int64_t denominator = 2 * static_cast<int64_t>(target);
        int64_t e = numerator >= 0 ? numerator / denominator : -((-numerator + denominator - 1) / denominator);
        const int64_t fraction = numerator - e * denominator;
        // The second tap's share in 256ths, rounded to nearest, so it can reach 256. For 2 pixels
        // scaled to 3, the middle one has numerator 9 and denominator 6, so e = 1, fraction = 3
        // and weight = 771 / 6 = 128, an even mix of both.
        int weight = static_cast<int>((fraction * 256 + target) / denominator);
        const int64_t e0 = std::clamp<int64_t>(e, 0, enlarged - 1);
        const int64_t e1 = std::clamp<int64_t>(e + 1, 0, enlarged - 1);
        taps.first[i] = static_cast<int>(e0 / factor);
        taps.second[i] = static_cast<int>(e1 / factor);
        // Two taps on one source pixel need no blending.
        if (taps.first[i] == taps.second[i]) weight = 0;
        taps.weight[i] = static_cast<uint16_t>(weight);
    }
    return taps;
}

void PictureScaler::set_sizes(int source_width, int source_height, int target_width, int target_height) {
    // Each axis is worked out again only when its own sizes change.
    if (source_width != source_width_ || target_width != target_width_) columns_ = scale_taps(source_width, target_width);
    if (source_height != source_height_ || target_height != target_height_) rows_ = scale_taps(source_height, target_height);
    source_width_ = source_width;
    source_height_ = source_height;
    target_width_ = target_width;
    target_height_ = target_height;
}

namespace {

// The target pixels [first, last) whose taps touch source pixels [from, to).
void reached_span(const ScaleTaps& taps, int from, int to, int& first, int& last) {
    // Scaling 2 pixels to 3, source pixel 0 reaches target pixels 0 and 1, as the middle one
    // blends both.
    const int n = static_cast<int>(taps.first.size());
    first = 0;
    // Both taps grow with the target pixel.
    while (first < n && taps.second[first] < from) ++first;
    last = first;
    while (last < n && taps.first[last] < to) ++last;
}

}  // namespace

Rect PictureScaler::reached(const Rect& area) const {
    if (area.empty()) return {};
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    reached_span(columns_, area.x, area.x + area.w, x0, x1);
    reached_span(rows_, area.y, area.y + area.h, y0, y1);
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

void PictureScaler::scale(const RgbImage& source, const Rect& target_area, std::vector<uint8_t>& rgb) {
    const int w = target_area.w, h = target_area.h;
    rgb.resize(static_cast<size_t>(std::max(w, 0)) * std::max(h, 0) * 3);
    // The tables fit only the sizes given to set_sizes, and target_area must lie inside that
    // target because it indexes them directly.
    if (w <= 0 || h <= 0 || source.width != source_width_ || source.height != source_height_) return;
    const int x0 = target_area.x, y0 = target_area.y;
    // The source rows this area blends, each blended across once.
    const int row_first = rows_.first[y0];
    // Taps never decrease down the picture, so the top line's first and the bottom line's second
    // enclose all rows needed.
    const int row_last = rows_.second[y0 + h - 1];
    const size_t blended_width = static_cast<size_t>(w) * 3;
    blended_rows_.resize(blended_width * (row_last - row_first + 1));
    for (int r = row_first; r <= row_last; ++r) {
        const uint8_t* line = &source.rgb[static_cast<size_t>(r) * source.width * 3];
        uint16_t* out = &blended_rows_[blended_width * (r - row_first)];
        for (int x = 0; x < w; ++x) {
            const uint8_t* a = line + columns_.first[x0 + x] * 3;
            const uint8_t* b = line + columns_.second[x0 + x] * 3;
            const unsigned wb = columns_.weight[x0 + x], wa = 256 - wb;
            // At most 255 * 256 = 65280, which fits 16 bits, so no precision is lost before the
            // vertical blend.
            for (int c = 0; c < 3; ++c) *out++ = static_cast<uint16_t>(a[c] * wa + b[c] * wb);
        }
    }
    for (int y = 0; y < h; ++y) {
        const uint16_t* a = &blended_rows_[blended_width * (rows_.first[y0 + y] - row_first)];
        const uint16_t* b = &blended_rows_[blended_width * (rows_.second[y0 + y] - row_first)];
        const uint32_t wb = rows_.weight[y0 + y], wa = 256 - wb;
        uint8_t* out = &rgb[blended_width * y];
        // The two weights together scale by 65536, which the shift removes; 32768 rounds to
        // nearest. Full white gives exactly 255.
        for (size_t i = 0; i < blended_width; ++i) out[i] = static_cast<uint8_t>((a[i] * wa + b[i] * wb + 32768) >> 16);
    }
}

}  // namespace frontend::sdl
