// Whole files in and out (declared with the PNG functions in tools/png_io.h).
#include <fstream>
#include <iterator>

#include "tools/png_io.h"

namespace tools {

// An empty file is a success with no bytes. If opening fails, bytes keeps its old content; after a
// read error it may hold the part read so far.
bool read_file_bytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (file.bad()) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

bool write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        error = "cannot create " + path;
        return false;
    }
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the stream's buffer, so a failure such as a full disk shows up in the check
    // that follows rather than going unnoticed in the destructor.
    file.close();
    if (!file) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace tools
