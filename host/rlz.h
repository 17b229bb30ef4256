// The RLZ picture format: a 10-byte header, then run-length-encoded bytes up to the end of
// the file.
//
//   offset 0  3 bytes  "RLZ"
//   offset 3  1 byte   version '1' or '2'
//   offset 4  1 byte   marker: in version '2' the byte that introduces a run
//   offset 5  4 bytes  unpacked size, little-endian
//   offset 9  1 byte   not interpreted
//
// Version '1': a byte 0x00-0x7F is a literal; 0x80-0xFF is a run of (byte & 0x7F) copies of
// the byte that follows. Version '2': every byte but the marker is a literal; the marker is
// followed by a count byte and the value to repeat.
//
// A run count of 0 (0x80 in version '1', a count byte 0 in version '2') writes nothing;
// a run that would carry the output past its end writes the part that fits.
#pragma once

#include <stdint.h>

namespace zot {

inline constexpr uint32_t RlzHeaderSize = 10;
inline constexpr uint32_t RlzBufferSize = 2048;  // the decoder reads the file in these blocks
inline constexpr uint8_t RlzVersion1 = '1';
inline constexpr uint8_t RlzVersion2 = '2';

struct RlzHeader {
    uint8_t Magic[3];       // 'R', 'L', 'Z'
    uint8_t Version;        // RlzVersion1 or RlzVersion2
    uint8_t Marker;         // version 2 only
    uint8_t UnpackedSize[4];
    uint8_t Reserved;
};
static_assert(sizeof(RlzHeader) == RlzHeaderSize);

// Decodes one RLZ picture file straight to a linear address. 0 decoded (also when the
// packed data ends early; the rest of the area keeps its content), 1 not an RLZ file or
// cannot be opened (nothing written).
uint16_t rlz_load(const char* file_name, uint32_t output_address);

// The same, writing at most `capacity` bytes: a header that claims more than the caller's
// area holds is cut to the area.
uint16_t rlz_load_area(const char* file_name, uint32_t output_address, uint32_t capacity);

}  // namespace zot
