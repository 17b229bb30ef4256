// Whole files in and out (declared with the PNG functions in tools/png_io.h).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tools/png_io.h"

namespace tools {

bool read_file_bytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    // Stream buffer iterators copy raw bytes without skipping whitespace. The old contents of
    // `bytes` are replaced, and an empty file gives an empty vector and success.
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (file.bad()) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

bool write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    // Cleared so that an error left by an earlier call is not reported for this write.
    errno = 0;
    // The flush forces buffered bytes out here, while their failure can still be told from a
    // failed close.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
    // Saved before fclose, which may change errno.
    const int reason = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        error = "cannot write " + path + ": " + std::strerror(reason ? reason : errno);
        return false;
    }
    return true;
}

}  // namespace tools
