/*
 * Converts between pixel arrays and PNG bytes with libspng, in memory or through files. The public
 * encoders work out the byte count for their pixel format and share encode; the write functions
 * add write_file_bytes, and read_png is read_file_bytes followed by decode_png. Errors travel as a
 * false return with a message, and results are built locally and handed over at the end, so a
 * failed conversion leaves the caller's image or PNG bytes as they were.
 */
#include "tools/png_io.h"

#include <spng.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace tools {
namespace {

// Larger pictures than this are refused instead of allocated.
constexpr uint32_t MaxDimension = 16384;

// Lets the unique_ptr release the spng context on every return path, so the many early error
// returns need no cleanup of their own.
struct ContextDeleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

std::string spng_message(const char* what, int code) {
    return std::string(what) + ": " + spng_strerror(code);
}

bool check_size(int width, int height, std::string& error) {
    // Zero and negative sizes are ruled out before the casts to unsigned. A side of 16384 is
    // accepted, 16385 refused.
    if (width <= 0 || height <= 0 || static_cast<uint32_t>(width) > MaxDimension ||
        static_cast<uint32_t>(height) > MaxDimension) {
        error = "PNG size out of range: " + std::to_string(width) + "x" + std::to_string(height);
        return false;
    }
    return true;
}

// The shared encoder: 8 bits per sample, with a palette chunk only if palette_rgb768 is not null.
// The colour type must fit the pixels, one byte each for indexed and three for RGB, and bytes must
// be their total size.
bool encode(int width, int height, uint8_t color_type, const uint8_t* pixels, size_t bytes,
            const uint8_t* palette_rgb768, std::vector<uint8_t>& png, std::string& error) {
    if (!check_size(width, height, error)) return false;
    Context context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context) {
        error = "cannot create a PNG encoder";
        return false;
    }
    // Has to be set before encoding starts; spng_get_png_buffer below has a result to return only
    // in this mode.
    spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr header{};
    header.width = static_cast<uint32_t>(width);
    header.height = static_cast<uint32_t>(height);
    header.bit_depth = 8;
    header.color_type = color_type;
    int code = spng_set_ihdr(context.get(), &header);
    if (code != 0) {
        error = spng_message("PNG header", code);
        return false;
    }
    if (palette_rgb768 != nullptr) {
        spng_plte palette{};
        // The full 256 entries are written even if the picture uses fewer, so palette_rgb768 must
        // point to 768 readable bytes.
        palette.n_entries = 256;
        for (int e = 0; e < 256; ++e) {
            palette.entries[e].red = palette_rgb768[3 * e];
            palette.entries[e].green = palette_rgb768[3 * e + 1];
            palette.entries[e].blue = palette_rgb768[3 * e + 2];
        }
        code = spng_set_plte(context.get(), &palette);
        if (code != 0) {
            error = spng_message("PNG palette", code);
            return false;
        }
    }
    // SPNG_FMT_PNG means the pixels already have the layout the header describes, and the finalize
    // flag writes the closing chunk, without which the PNG would be incomplete.
    code = spng_encode_image(context.get(), pixels, bytes, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (code != 0) {
        error = spng_message("PNG encoding", code);
        return false;
    }
    size_t length = 0;
    // Ownership of this malloc'd buffer passes to the caller, hence the copy into png and the free
    // after it.
    void* buffer = spng_get_png_buffer(context.get(), &length, &code);
    if (buffer == nullptr || code != 0) {
        error = spng_message("PNG encoding", code);
        return false;
    }
    const uint8_t* begin = static_cast<const uint8_t*>(buffer);
    png.assign(begin, begin + length);
    std::free(buffer);
    return true;
}

// Spreads packed 1-, 2- or 4-bit indices (rows padded to whole bytes) to one byte each.
void unpack_indices(const std::vector<uint8_t>& packed, int width, int height, int bit_depth,
                    std::vector<uint8_t>& out) {
    // Rounds each row up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes, and the 6
    // padding bits are never read.
    const size_t row_bytes = (static_cast<size_t>(width) * bit_depth + 7) / 8;
    const int per_byte = 8 / bit_depth;
    const uint8_t mask = static_cast<uint8_t>((1u << bit_depth) - 1);
    out.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = packed.data() + y * row_bytes;
        for (int x = 0; x < width; ++x) {
            // The leftmost pixel sits in the highest bits. With 2 bits per pixel, x = 0 to 3 give
            // shifts 6, 4, 2 and 0, and x = 4 starts the next byte at 6 again.
            const int shift = 8 - bit_depth * (x % per_byte + 1);
            out[static_cast<size_t>(y) * width + x] =
                static_cast<uint8_t>((row[x / per_byte] >> shift) & mask);
        }
    }
}

}  // namespace

bool encode_png_rgb(int width, int height, const uint8_t* rgb, std::vector<uint8_t>& png,
                    std::string& error) {
    // A negative side counts as 0 so that the cast cannot turn it into a huge size; encode then
    // refuses the dimensions with a proper message.
    const size_t bytes = static_cast<size_t>(width > 0 ? width : 0) * (height > 0 ? height : 0) * 3;
    return encode(width, height, SPNG_COLOR_TYPE_TRUECOLOR, rgb, bytes, nullptr, png, error);
}

bool encode_png_indexed(int width, int height, const uint8_t* pixels,
                        const uint8_t* palette_rgb768, std::vector<uint8_t>& png,
                        std::string& error) {
    const size_t bytes = static_cast<size_t>(width > 0 ? width : 0) * (height > 0 ? height : 0);
    return encode(width, height, SPNG_COLOR_TYPE_INDEXED, pixels, bytes, palette_rgb768, png,
                  error);
}

bool write_png_rgb(const std::string& path, int width, int height, const uint8_t* rgb,
                   std::string& error) {
    std::vector<uint8_t> png;
    // The file is opened only after encoding succeeded, so bad input does not truncate an existing
    // file.
    return encode_png_rgb(width, height, rgb, png, error) && write_file_bytes(path, png, error);
}

bool write_png_indexed(const std::string& path, int width, int height, const uint8_t* pixels,
                       const uint8_t* palette_rgb768, std::string& error) {
    std::vector<uint8_t> png;
    return encode_png_indexed(width, height, pixels, palette_rgb768, png, error) &&
           write_file_bytes(path, png, error);
}

bool decode_png(const std::vector<uint8_t>& png, Image& out, std::string& error) {
    Context context(spng_ctx_new(0));
    if (!context) {
        error = "cannot create a PNG decoder";
        return false;
    }
    // The limits must be in place before the header is read, so that an oversized picture fails
    // there, ahead of the pixel allocation.
    spng_set_image_limits(context.get(), MaxDimension, MaxDimension);
    // 64 MiB each, for a single chunk and for the chunk data kept in memory.
    spng_set_chunk_limits(context.get(), 64u << 20, 64u << 20);
    int code = spng_set_png_buffer(context.get(), png.data(), png.size());
    spng_ihdr header{};
    if (code == 0) code = spng_get_ihdr(context.get(), &header);
    if (code != 0) {
        error = spng_message("not a readable PNG", code);
        return false;
    }
    Image image;
    image.width = static_cast<int>(header.width);
    image.height = static_cast<int>(header.height);
    // Palette images are decoded in their stored format to keep the indices; RGBA output would
    // lose them. Transparency attached to palette entries is not carried into the Image.
    if (header.color_type == SPNG_COLOR_TYPE_INDEXED) {
        spng_plte palette{};
        code = spng_get_plte(context.get(), &palette);
        if (code != 0) {
            error = spng_message("PNG palette", code);
            return false;
        }
        size_t length = 0;
        code = spng_decoded_image_size(context.get(), SPNG_FMT_PNG, &length);
        // If the size query failed, length is still 0 and nothing is allocated; the code is
        // checked after the decode step is skipped.
        std::vector<uint8_t> raw(length);
        if (code == 0) code = spng_decode_image(context.get(), raw.data(), raw.size(), SPNG_FMT_PNG, 0);
        if (code != 0) {
            error = spng_message("PNG decoding", code);
            return false;
        }
        if (header.bit_depth == 8) {
            image.pixels = std::move(raw);
        } else {
            unpack_indices(raw, image.width, image.height, header.bit_depth, image.pixels);
        }
        image.indexed = true;
        image.palette.reserve(palette.n_entries * 3);
        for (uint32_t e = 0; e < palette.n_entries; ++e) {
            image.palette.push_back(palette.entries[e].red);
            image.palette.push_back(palette.entries[e].green);
            image.palette.push_back(palette.entries[e].blue);
        }
        // Indices beyond the palette are invalid PNG data; refuse them rather than
        // let a caller index past the table.
        for (uint8_t index : image.pixels) {
            // With a 16-entry palette index 15 passes and 16 is refused.
            if (index >= palette.n_entries) {
                error = "PNG pixel index beyond its palette";
                return false;
            }
        }
    } else {
        size_t length = 0;
        code = spng_decoded_image_size(context.get(), SPNG_FMT_RGBA8, &length);
        image.pixels.resize(length);
        if (code == 0) {
            // SPNG_DECODE_TRNS applies the transparency chunk, so a colour marked as transparent
            // arrives with alpha 0 instead of 255.
            code = spng_decode_image(context.get(), image.pixels.data(), image.pixels.size(),
                                     SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
        }
        if (code != 0) {
            error = spng_message("PNG decoding", code);
            return false;
        }
    }
    out = std::move(image);
    return true;
}

bool read_png(const std::string& path, Image& out, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!read_file_bytes(path, bytes, error)) return false;
    if (!decode_png(bytes, out, error)) {
        // decode_png sees bytes and not a file name, so the path is added here; the messages of
        // read_file_bytes already contain it.
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace tools
