// The browser build has no PNG library: the PNG functions of tools/png_io.h say so and
// do nothing. The page never asks for PNG files (it draws into its canvas); reading and
// writing whole files (tools/file_bytes.cpp) work as natively.
#include "tools/png_io.h"

namespace tools {
namespace {

bool unavailable(std::string& error) {
    error = "PNG files are not available in the browser build";
    return false;
}

}  // namespace

bool write_png_rgb(const std::string&, int, int, const uint8_t*, std::string& error) { return unavailable(error); }
bool write_png_indexed(const std::string&, int, int, const uint8_t*, const uint8_t*, std::string& error) {
    return unavailable(error);
}
bool encode_png_rgb(int, int, const uint8_t*, std::vector<uint8_t>&, std::string& error) { return unavailable(error); }
bool encode_png_indexed(int, int, const uint8_t*, const uint8_t*, std::vector<uint8_t>&, std::string& error) {
    return unavailable(error);
}
bool read_png(const std::string&, Image&, std::string& error) { return unavailable(error); }
bool decode_png(const std::vector<uint8_t>&, Image&, std::string& error) { return unavailable(error); }

}  // namespace tools
