#pragma once

#include <stdint.h>

namespace zot {

inline constexpr uint32_t ImageRecordSize = 64'773;
inline constexpr uint16_t ImageCount = 33;

void load_image_bank();
void set_image_palette(uint16_t picture);
void show_image(uint16_t picture);

}  // namespace zot
