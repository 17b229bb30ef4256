// The default show's 33 pictures, drawn by the program: each one distinct at a glance (its
// number and file name drawn large over a motif of its own). Pictures 0-16 share picture
// 1's palette, because the show uses that palette for them; 17-32 have their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

inline constexpr int PictureWidth = 320;
inline constexpr int PictureHeight = 200;
inline constexpr int PictureRecordSize = 5 + 768 + PictureWidth * PictureHeight;

// The show's picture file names, in load order ("bamm1.rlz" ... "ende.rlz").
const std::vector<std::string>& show_picture_names();

// The decoded record of picture n (0-32): 5 leading bytes, 768 palette bytes (8-bit
// components), 64,000 pixels. Deterministic.
std::vector<uint8_t> make_show_picture(int n);

}  // namespace tools
