// How the window shows the VGA's picture in its 4:3 rectangle: enlarged by whole factors
// to at least that size (sharp pixels), then smoothed down to it, each window pixel
// blending the two enlarged pixels nearest to it in each direction. A 320 x 200 picture
// in 960 x 720 is three pixels wide each and 3.6 lines high, its lines' edges blended.
//
// Done in software, and for a part of the picture at a time: a text screen whose cursor
// blinks costs the scaling of one cell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frontend/screen/screen_image.h"

namespace frontend::screen {

// For one direction: which two source pixels each target pixel blends, and how much of
// the second (out of 256).
struct ScaleTaps {
    std::vector<int> first;
    std::vector<int> second;
    std::vector<uint16_t> weight;
};
ScaleTaps scale_taps(int source, int target);

class PictureScaler {
public:
    // From a picture of source_width x source_height to target_width x target_height
    // (the taps are worked out again only when a size changes).
    void set_sizes(int source_width, int source_height, int target_width, int target_height);
    // The target pixels that the source pixels of `area` take part in.
    Rect reached(const Rect& area) const;
    // The target pixels of `target_area` (inside the target) from `source`, as 32-bit
    // words 0x00RRGGBB, written to `to` in rows `pitch` bytes apart.
    void scale(const RgbImage& source, const Rect& target_area, uint32_t* to, size_t pitch);

private:
    int source_width_ = 0, source_height_ = 0, target_width_ = 0, target_height_ = 0;
    ScaleTaps columns_, rows_;
    std::vector<uint32_t> across_;  // the source rows an area needs, scaled across
};

}  // namespace frontend::screen
