// Writes the complete default show into a folder: data/<name>.rlz for the 33 pictures
// (odd pictures in RLZ variant 1, even ones in variant 2) and the module szia_any.uuu.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <cstdint>

namespace tools {

inline constexpr const char* ShowModuleFileName = "szia_any.uuu";

// One file of the show: its path inside the show's folder ("data/bild_01.rlz") and bytes.
struct ShowFile {
    std::string path;
    std::vector<uint8_t> bytes;
};

// The show's files, in the order they are written: the pictures, then the module.
bool make_show_files(std::vector<ShowFile>& files, std::string& error);

// `progress` is told each file as it is written. Returns false with a message when a file
// cannot be written.
bool write_show_data(const std::filesystem::path& folder, const std::function<void(const std::string&)>& progress,
                     std::string& error);

}  // namespace tools
