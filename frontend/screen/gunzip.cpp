/*
 * Unpacks font bytes that begin with the gzip mark 1F 8B, 16 KiB at a time, and returns others as
 * they came; failures throw FontError.
 */
#include <zlib.h>

#include "frontend/screen/text_font.h"

namespace frontend::screen {

std::vector<uint8_t> gunzip_if_compressed(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 2 || bytes[0] != 0x1F || bytes[1] != 0x8B) return bytes;
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) throw FontError("cannot start the gzip decoder");
    std::vector<uint8_t> out;
    uint8_t chunk[16384];
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    for (;;) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        const int rc = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        if (rc == Z_STREAM_END) {
            // Another gzip member may follow.
            if (z.avail_in == 0) break;
            // The reset leaves next_in and avail_in alone, so decoding goes on right after the
            // finished member and appends to the same out.
            inflateReset(&z);
            continue;
        }
        // Input used up with room left in the chunk means the data stops before the stream's end.
        if (rc != Z_OK || (z.avail_in == 0 && z.avail_out != 0)) {
            inflateEnd(&z);
            throw FontError("damaged gzip data");
        }
        if (out.size() > (64u << 20)) {
            inflateEnd(&z);
            throw FontError("gzip data too large for a font");
        }
    }
    inflateEnd(&z);
    return out;
}

}  // namespace frontend::screen
