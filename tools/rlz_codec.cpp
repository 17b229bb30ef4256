/*
 * Packs bytes into run-length files, unpacks them, and converts between images and fixed-size
 * picture records. Encoding splits the data into runs once; the token writers work from that list,
 * and so does the search for the variant 2 marker. Decoding and image conversion fill local
 * buffers and move them to the caller only on success, so a reported failure leaves the caller's
 * result untouched. The record's palette and pixels lie side by side, which both conversion
 * directions rely on.
 */
#include "tools/rlz_codec.h"

#include <array>
#include <map>

#include "host/image_bank.h"
#include "host/rlz.h"

#ifdef KADMO_HAVE_IMAGEQUANT
#include <libimagequant.h>
#endif

namespace tools {
namespace {

constexpr size_t PaletteOffset = zot::ImagePaletteOffset;
constexpr size_t PaletteBytes = zot::ImagePixelOffset - zot::ImagePaletteOffset;  // 768
// The count shares its byte with the run flag in bit 7, which leaves seven bits for it.
constexpr size_t Variant1MaxRun = 127;
// Here the count has a whole byte of its own.
constexpr size_t Variant2MaxRun = 255;

// A run of equal bytes in the unpacked data.
struct Run {
    uint8_t value;
    // At least 1 and not limited by a token's count; the encoders split long runs into chunks.
    size_t length;
};

// The runs are maximal, so neighbours differ in value: 5 5 5 9 gives {5, 3} and {9, 1}. Empty data
// gives no runs.
std::vector<Run> find_runs(const std::vector<uint8_t>& data) {
    std::vector<Run> runs;
    for (size_t i = 0; i < data.size();) {
        size_t j = i + 1;
        while (j < data.size() && data[j] == data[i]) ++j;
        runs.push_back({data[i], j - i});
        i = j;
    }
    return runs;
}

// Packed bytes of one run in variant 2: the marker value always goes as runs of up to
// 255 (3 bytes each); any other value as full runs, with a remainder of up to three
// bytes written as literals (a run would cost as much or more).
size_t variant2_cost(const Run& run, bool is_marker) {
    // Must agree with what encode_variant2 writes. 257 equal bytes are one full run and a rest of
    // 2: 3 + 2 = 5 bytes for a plain value, 3 * 2 = 6 for the marker.
    const size_t full = run.length / Variant2MaxRun;
    const size_t rest = run.length % Variant2MaxRun;
    if (is_marker) return 3 * (full + (rest != 0 ? 1 : 0));
    return 3 * full + (rest == 0 ? 0 : rest <= 3 ? rest : 3);
}

// A value above 7Fh would read as a run token, so even a single one is written as a run. 130 bytes
// of 05h become FF 05 (127 of them) and 83 05 (the other 3).
void encode_variant1(const std::vector<Run>& runs, std::vector<uint8_t>& out) {
    for (const Run& run : runs) {
        size_t left = run.length;
        while (left > 0) {
            const size_t chunk = left < Variant1MaxRun ? left : Variant1MaxRun;
            if (run.value <= 0x7F && chunk <= 2) {
                out.insert(out.end(), chunk, run.value);
            } else {
                out.push_back(static_cast<uint8_t>(0x80 | chunk));
                out.push_back(run.value);
            }
            left -= chunk;
        }
    }
}

// A bare marker byte would start a run token, so the marker's value takes the three-byte form even
// when it occurs once: with marker 00h, a lone 00h becomes 00 01 00.
void encode_variant2(const std::vector<Run>& runs, uint8_t marker, std::vector<uint8_t>& out) {
    for (const Run& run : runs) {
        size_t left = run.length;
        while (left > 0) {
            const size_t chunk = left < Variant2MaxRun ? left : Variant2MaxRun;
            if (run.value != marker && chunk <= 3) {
                out.insert(out.end(), chunk, run.value);
            } else {
                out.push_back(marker);
                out.push_back(static_cast<uint8_t>(chunk));
                out.push_back(run.value);
            }
            left -= chunk;
        }
    }
}

// Prices all 256 markers from one pass over the runs, without encoding anything.
uint8_t best_marker(const std::vector<Run>& runs, size_t* packed_bytes) {
    // Only the runs of the marker's own value change cost with the choice of marker.
    size_t plain_total = 0;
    std::array<size_t, 256> as_marker{};
    std::array<size_t, 256> as_plain{};
    for (const Run& run : runs) {
        const size_t plain = variant2_cost(run, false);
        plain_total += plain;
        as_plain[run.value] += plain;
        as_marker[run.value] += variant2_cost(run, true);
    }
    size_t best_size = SIZE_MAX;
    uint8_t best = 0;
    for (int m = 0; m < 256; ++m) {
        // The subtraction cannot wrap, because as_plain[m] is part of plain_total. A value absent
        // from the data has 0 in both tables and so costs exactly plain_total, which no marker can
        // beat.
        const size_t size = plain_total - as_plain[m] + as_marker[m];
        // The strict comparison keeps the lowest of equally good markers; empty data therefore
        // gives marker 0.
        if (size < best_size) {
            best_size = size;
            best = static_cast<uint8_t>(m);
        }
    }
    if (packed_bytes != nullptr) *packed_bytes = best_size;
    return best;
}

}  // namespace

uint8_t rlz_best_marker(const std::vector<uint8_t>& data, size_t* packed_bytes) {
    return best_marker(find_runs(data), packed_bytes);
}

bool rlz_encode(const std::vector<uint8_t>& data, int variant, std::optional<uint8_t> marker,
                std::vector<uint8_t>& file, std::string& error) {
    if (variant != 1 && variant != 2) {
        error = "RLZ variant must be 1 or 2, not " + std::to_string(variant);
        return false;
    }
    if (variant == 1 && marker) {
        error = "a marker applies only to RLZ variant 2";
        return false;
    }
    // The header stores the size in four bytes.
    if (data.size() > UINT32_MAX) {
        error = "too much data for an RLZ file";
        return false;
    }
    const std::vector<Run> runs = find_runs(data);
    const uint8_t run_marker = variant == 2 ? (marker ? *marker : best_marker(runs, nullptr)) : 0;
    const uint32_t size = static_cast<uint32_t>(data.size());
    // The assignment discards whatever `file` held, and the encoders then append behind these ten
    // bytes. The size goes low byte first: 64,773 (FD05h) is stored as 05 FD 00 00.
    file = {'R', 'L', 'Z', static_cast<uint8_t>(variant == 1 ? zot::RlzVersion1 : zot::RlzVersion2),
            run_marker,
            static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
            static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24), 0};
    if (variant == 1) {
        encode_variant1(runs, file);
    } else {
        encode_variant2(runs, run_marker, file);
    }
    return true;
}

bool rlz_decode(const std::vector<uint8_t>& file, RlzDecoded& out, std::string& error,
                uint32_t max_unpacked) {
    if (file.size() < zot::RlzHeaderSize) {
        error = "not an RLZ file: shorter than its 10-byte header";
        return false;
    }
    if (file[0] != 'R' || file[1] != 'L' || file[2] != 'Z') {
        error = "not an RLZ file: the magic is not \"RLZ\"";
        return false;
    }
    if (file[3] != zot::RlzVersion1 && file[3] != zot::RlzVersion2) {
        error = "not an RLZ file: unknown version byte " + std::to_string(file[3]);
        return false;
    }
    RlzDecoded decoded;
    decoded.variant = file[3] == zot::RlzVersion1 ? 1 : 2;
    decoded.marker = file[4];
    // Each byte is widened to unsigned before its shift, since a high byte of 80h or more shifted
    // by 24 would not fit a signed int.
    decoded.unpacked_size = static_cast<uint32_t>(file[5]) | static_cast<uint32_t>(file[6]) << 8 |
                            static_cast<uint32_t>(file[7]) << 16 | static_cast<uint32_t>(file[8]) << 24;
    // Tested before the reserve below, which allocates as much as the header claims.
    if (decoded.unpacked_size > max_unpacked) {
        error = "RLZ unpacked size " + std::to_string(decoded.unpacked_size) + " is larger than " +
                std::to_string(max_unpacked);
        return false;
    }
    decoded.packed_bytes = file.size() - zot::RlzHeaderSize;
    const size_t end = decoded.unpacked_size;
    std::vector<uint8_t>& data = decoded.data;
    data.reserve(end);
    size_t in = zot::RlzHeaderSize;
    auto append_run = [&](size_t count, uint8_t value) {
        // Cannot wrap: the loop calls this only while data.size() is below `end`.
        const size_t room = end - data.size();
        data.insert(data.end(), count < room ? count : room, value);
    };
    while (in < file.size() && data.size() < end) {
        const uint8_t b = file[in++];
        if (decoded.variant == 1) {
            // Bit 7 clear means a literal; otherwise the low seven bits are the count and the next
            // byte the value. A run token in the file's last byte has no value, so it writes
            // nothing and the loop ends.
            if (b <= 0x7F) {
                data.push_back(b);
            } else if (in < file.size()) {
                append_run(b & 0x7Fu, file[in++]);
            }
        } else if (b != decoded.marker) {
            data.push_back(b);
        } else if (in + 1 < file.size()) {
            // Count first, then value. The value may equal the marker, which is how the encoder
            // stores the marker's own byte.
            append_run(file[in], file[in + 1]);
            in += 2;
        } else {
            in = file.size();  // a run cut off by the end of the file
        }
    }
    // Output can only fall short when the input is used up, so a truncated file has no unused
    // packed bytes.
    decoded.truncated = data.size() < end;
    decoded.unused_packed_bytes = file.size() - in;
    out = std::move(decoded);
    return true;
}

bool image_to_record(const Image& image, std::vector<uint8_t>& record, std::string& error) {
    if (image.width != PictureWidth || image.height != PictureHeight) {
        error = "a picture must be 320x200, not " + std::to_string(image.width) + "x" +
                std::to_string(image.height);
        return false;
    }
    const size_t pixel_count = static_cast<size_t>(PictureWidth) * PictureHeight;
    // The zero fill supplies the leading bytes and the black entries behind a short palette.
    std::vector<uint8_t> out(PictureRecordSize, 0);
    uint8_t* palette = out.data() + PaletteOffset;
    uint8_t* pixels = palette + PaletteBytes;

    if (image.indexed) {
        if (image.palette.size() > PaletteBytes || image.pixels.size() != pixel_count) {
            error = "malformed palette image";
            return false;
        }
        std::copy(image.palette.begin(), image.palette.end(), palette);
        std::copy(image.pixels.begin(), image.pixels.end(), pixels);
        record = std::move(out);
        return true;
    }
    if (image.pixels.size() != pixel_count * 4) {
        error = "malformed RGBA image";
        return false;
    }
    // VGA has no transparency: compose over black.
    std::vector<uint8_t> rgba(image.pixels);
    for (size_t i = 0; i < pixel_count; ++i) {
        uint8_t* p = rgba.data() + 4 * i;
        // Adding 127 rounds to the nearest value: 201 at alpha 128 gives (25728 + 127) / 255 =
        // 101, where plain division would give 100.
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * p[3] + 127) / 255);
        p[3] = 255;
    }
    // Exact palette when the picture has few enough colours.
    std::map<uint32_t, uint8_t> colours;
    bool exact = true;
    for (size_t i = 0; i < pixel_count && exact; ++i) {
        const uint8_t* p = rgba.data() + 4 * i;
        // Alpha is left out of the key, as every pixel is opaque by now.
        const uint32_t key = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
        auto it = colours.find(key);
        if (it == colours.end()) {
            // Checked only for a colour not seen before, so a picture with exactly 256 colours
            // still passes and the index below stays within 0 to 255.
            if (colours.size() == 256) {
                exact = false;
                break;
            }
            const uint8_t index = static_cast<uint8_t>(colours.size());
            it = colours.emplace(key, index).first;
            palette[3 * index] = p[0];
            palette[3 * index + 1] = p[1];
            palette[3 * index + 2] = p[2];
        }
        pixels[i] = it->second;
    }
    if (exact) {
        record = std::move(out);
        return true;
    }
#ifdef KADMO_HAVE_IMAGEQUANT
    // The abandoned exact attempt has filled all 256 entries. Clearing them leaves black behind a
    // shorter reduced palette; the pixels it wrote are overwritten by the remapping.
    std::fill(palette, palette + PaletteBytes, 0);
    liq_attr* attr = liq_attr_create();
    // The library reads from `rgba` rather than a copy of its own, so that buffer has to outlive
    // `input`.
    liq_image* input = attr ? liq_image_create_rgba(attr, rgba.data(), PictureWidth, PictureHeight, 0) : nullptr;
    liq_result* result = nullptr;
    // The chain stops at the first failure, so no call receives a null handle and `result` stays
    // null unless quantizing succeeds.
    bool ok = attr && input && liq_set_max_colors(attr, 256) == LIQ_OK &&
              liq_image_quantize(input, attr, &result) == LIQ_OK;
    if (ok) {
        liq_set_dithering_level(result, 1.0f);
        ok = liq_write_remapped_image(result, input, pixels, pixel_count) == LIQ_OK;
    }
    if (ok) {
        // Fetched after the remapping, which may still adjust the palette. The palette belongs to
        // `result`, so its entries are copied out before that is destroyed.
        const liq_palette* colours_out = liq_get_palette(result);
        for (unsigned e = 0; e < colours_out->count && e < 256; ++e) {
            palette[3 * e] = colours_out->entries[e].r;
            palette[3 * e + 1] = colours_out->entries[e].g;
            palette[3 * e + 2] = colours_out->entries[e].b;
        }
    }
    // Released ahead of the test of `ok`, so that success and failure both free the handles.
    if (result) liq_result_destroy(result);
    if (input) liq_image_destroy(input);
    if (attr) liq_attr_destroy(attr);
    if (!ok) {
        error = "colour reduction to 256 colours failed";
        return false;
    }
    record = std::move(out);
    return true;
#else
    error = "the picture has more than 256 colours and this build cannot reduce them";
    return false;
#endif
}

bool record_to_png(const std::vector<uint8_t>& record, std::vector<uint8_t>& png, std::string& error) {
    // The pointers below are computed from fixed offsets, so the size must match exactly.
    if (record.size() != PictureRecordSize) {
        error = "not a picture record: " + std::to_string(record.size()) + " bytes, not " +
                std::to_string(PictureRecordSize);
        return false;
    }
    const uint8_t* palette = record.data() + PaletteOffset;
    return encode_png_indexed(PictureWidth, PictureHeight, palette + PaletteBytes, palette, png, error);
}

bool record_to_png(const std::vector<uint8_t>& record, const std::string& path, std::string& error) {
    std::vector<uint8_t> png;
    // The file is opened only after the encoding succeeded, so a bad record leaves an existing
    // file as it was.
    return record_to_png(record, png, error) && write_file_bytes(path, png, error);
}

}  // namespace tools
