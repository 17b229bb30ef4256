// The ImageBank: the show's 33 decoded pictures, back to back in the host area of the
// module block, and their display in mode 13h.
//
// An ImageRecord is exactly the unpacked bytes of one RLZ file:
//   offset   0      5 bytes  leading bytes, never read
//   offset   5    768 bytes  palette, 256 x (red, green, blue), 8 bits per component
//   offset 773 64,000 bytes  pixels, 200 rows of 320, top row first
// Picture n's record starts at the bank address + n * 64,773.
#pragma once

#include <stdint.h>

namespace zot {

inline constexpr uint32_t ImageRecordSize = 64'773;
inline constexpr uint16_t ImageCount = 33;
inline constexpr uint32_t ImagePaletteOffset = 5;
inline constexpr uint32_t ImagePixelOffset = 773;
inline constexpr uint32_t ImagePixelBytes = 64'000;
inline constexpr uint32_t ImageBankSize = ImageCount * ImageRecordSize;  // 2,137,509

// The picture files in load order, zero-terminated DOS paths (".\data\bamm1.rlz" ...).
extern const char* const ImageFileNames[ImageCount];

// The bank at host_area_address():
// Decodes the 33 files into their records, in order. Each file may write only its own
// record; a file that cannot be loaded leaves its record as it was.
void load_image_bank();
// Uploads picture n's palette to the VGA DAC (components >> 2). n > 32 does nothing.
void set_image_palette(uint16_t picture);
// Copies picture n's pixels to the frame buffer at 0xA0000. n > 32 does nothing.
void show_image(uint16_t picture);

// The same three on a bank at any linear address.
void load_image_bank_at(uint32_t bank_address);
void set_image_palette_at(uint32_t bank_address, uint16_t picture);
void show_image_at(uint32_t bank_address, uint16_t picture);

}  // namespace zot
