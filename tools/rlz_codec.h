// The RLZ picture format on the tools' side: encoding in both variants, decoding with the
// program's rules (for inspection and round trips), and turning 320 x 200 images into
// picture records and back. The format itself is described in host/rlz.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/png_io.h"
#include "tools/show_pictures.h"  // PictureWidth, PictureHeight, PictureRecordSize

namespace tools {

// Encodes `data` as a whole RLZ file. Variant 1 or 2; for variant 2 `marker` is the run
// byte, or, when empty, the marker that gives the shortest file (the lowest such value).
// Variant 1 writes 0 in the marker field. Both variants write the shortest token
// sequence for each run of equal bytes. Returns false (with a message) for a bad variant
// or a marker given to variant 1.
bool rlz_encode(const std::vector<uint8_t>& data, int variant, std::optional<uint8_t> marker,
                std::vector<uint8_t>& file, std::string& error);

// The marker that makes variant 2 shortest for `data` (the lowest of equally short ones),
// and the packed size (without header) it gives.
uint8_t rlz_best_marker(const std::vector<uint8_t>& data, size_t* packed_bytes = nullptr);

// What decoding a file gave.
struct RlzDecoded {
    int variant = 0;               // 1 or 2
    uint8_t marker = 0;            // as stored
    uint32_t unpacked_size = 0;    // as the header says
    std::vector<uint8_t> data;     // the bytes the decoder wrote (at most unpacked_size)
    size_t packed_bytes = 0;       // file size minus the header
    size_t unused_packed_bytes = 0;  // packed bytes left over when the output was full
    bool truncated = false;        // the packed data ended before unpacked_size bytes
};

// Decodes with the same rules as the program: a run of count 0 writes nothing, a run
// past the end is cut, a token cut off by the end of the file writes nothing. Fails on a
// file shorter than the header, a wrong magic or a version other than '1' and '2'.
// `max_unpacked` bounds the memory spent on a header's claim.
bool rlz_decode(const std::vector<uint8_t>& file, RlzDecoded& out, std::string& error,
                uint32_t max_unpacked = 64u << 20);

// A picture record (5 zero leading bytes, 768 palette bytes, 64,000 pixels) from a
// 320 x 200 image. A palette image keeps its indices and palette (padded with black to
// 256 entries); a true-colour image with at most 256 colours gets an exact palette in
// order of first appearance; any other is reduced to 256 colours with libimagequant.
// Transparent pixels are composed over black.
bool image_to_record(const Image& image, std::vector<uint8_t>& record, std::string& error);

// Writes the record's picture as a 320 x 200 palette PNG.
bool record_to_png(const std::vector<uint8_t>& record, const std::string& path, std::string& error);
// The same PNG file as bytes.
bool record_to_png(const std::vector<uint8_t>& record, std::vector<uint8_t>& png, std::string& error);

}  // namespace tools
