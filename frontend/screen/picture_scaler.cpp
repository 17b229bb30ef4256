/*
 * Scales an RGB picture in two passes driven by tables. set_sizes must come first: it works out
 * the taps of each axis, which reached uses to turn a changed source area into target pixels, and
 * scale to fill such an area. scale first blends the needed source rows across into across_, then
 * blends pairs of those down into the caller's buffer.
 */
#include "frontend/screen/picture_scaler.h"

#include <algorithm>

namespace frontend::screen {

ScaleTaps scale_taps(int source, int target) {
    ScaleTaps taps;
    if (source <= 0 || target <= 0) return taps;
    // Rounded up, so the enlarged picture is never smaller than the target: 200 to 720 gives
    // factor 4 and 800 enlarged lines.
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
        int weight = static_cast<int>((fraction * 256 + target) / denominator);
        const int64_t e0 = std::clamp<int64_t>(e, 0, enlarged - 1);
        // With equal sizes the last pixel's e + 1 lies one past the end; the clamp keeps it
        // inside.
        const int64_t e1 = std::clamp<int64_t>(e + 1, 0, enlarged - 1);
        taps.first[i] = static_cast<int>(e0 / factor);
        taps.second[i] = static_cast<int>(e1 / factor);
        // Blending a pixel with itself changes nothing, so weight 0 lets scale skip the work.
        if (taps.first[i] == taps.second[i]) weight = 0;
        taps.weight[i] = static_cast<uint16_t>(weight);
    }
    return taps;
}

void PictureScaler::set_sizes(int source_width, int source_height, int target_width, int target_height) {
    // Compared with the old sizes, so this has to run before they are overwritten below.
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
    // When the picture is shrunk, a source pixel can fall between the taps and reach no target
    // pixel: 10 to 2 reads only 2 and 3 for the first.
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

namespace {

// a * (256 - weight) + b * weight, rounded, for the three bytes of two 0x00RRGGBB words at once.
uint32_t blend(uint32_t a, uint32_t b, uint32_t weight) {
    const uint32_t keep = 256 - weight;
    // Red and blue share one multiplication: the weights add up to 256, so blue with its rounding
    // stays within 16 bits and cannot carry into red, and red still fits the word.
    const uint32_t red_blue = ((a & 0xFF00FF) * keep + (b & 0xFF00FF) * weight + 0x800080) >> 8;
    const uint32_t green = ((a & 0xFF00) * keep + (b & 0xFF00) * weight + 0x8000) >> 8;
    return (red_blue & 0xFF00FF) | (green & 0xFF00);
}

}  // namespace

void PictureScaler::scale(const RgbImage& source, const Rect& target_area, uint32_t* to, size_t pitch) {
    const int w = target_area.w, h = target_area.h;
    // A picture of another size than the taps were made for would be indexed wrongly, so nothing
    // is written.
    if (w <= 0 || h <= 0 || source.width != source_width_ || source.height != source_height_) return;
    const int x0 = target_area.x, y0 = target_area.y;
    // The source rows this area blends, each scaled across once.
    const int row_first = rows_.first[y0];
    const int row_last = rows_.second[y0 + h - 1];
    across_.resize(static_cast<size_t>(w) * (row_last - row_first + 1));
    for (int r = row_first; r <= row_last; ++r) {
        const uint8_t* line = &source.rgb[static_cast<size_t>(r) * source.width * 3];
        uint32_t* out = &across_[static_cast<size_t>(w) * (r - row_first)];
        for (int x = 0; x < w; ++x) {
            const uint8_t* a = line + columns_.first[x0 + x] * 3;
            const uint8_t* b = line + columns_.second[x0 + x] * 3;
            const uint32_t pa = static_cast<uint32_t>(a[0]) << 16 | a[1] << 8 | a[2];
            const uint32_t pb = static_cast<uint32_t>(b[0]) << 16 | b[1] << 8 | b[2];
            out[x] = columns_.weight[x0 + x] == 0 ? pa : blend(pa, pb, columns_.weight[x0 + x]);
        }
    }
    for (int y = 0; y < h; ++y) {
        const uint32_t* a = &across_[static_cast<size_t>(w) * (rows_.first[y0 + y] - row_first)];
        const uint32_t* b = &across_[static_cast<size_t>(w) * (rows_.second[y0 + y] - row_first)];
        const uint32_t weight = rows_.weight[y0 + y];
        // pitch counts bytes, so the step is made on a byte pointer.
        uint32_t* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(to) + pitch * y);
        // Most lines of the window lie inside one line of the picture.
        if (weight == 0) {
            std::copy_n(a, w, out);
        } else {
            for (int x = 0; x < w; ++x) out[x] = blend(a[x], b[x], weight);
        }
    }
}

}  // namespace frontend::screen
