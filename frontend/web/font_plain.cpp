// The browser build has no zlib: the page's font is decompressed when the site is built
// (frontend/web/CMakeLists.txt), so the text font is given plain PSF data.
#include "frontend/screen/text_font.h"

namespace frontend::screen {

std::vector<uint8_t> gunzip_if_compressed(const std::vector<uint8_t>& bytes) {
    if (bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B)
        throw FontError("this build reads uncompressed fonts only (gzip -d the font first)");
    return bytes;
}

}  // namespace frontend::screen
