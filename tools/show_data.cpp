/*
 * Generates the default show in memory and writes it to disk. Pictures are drawn and packed one by
 * one, then the composed song is added as a module. Everything is built before the first file is
 * opened, so an encoding error can leave new folders behind but no partly written show.
 */
#include "tools/show_data.h"

#include <fstream>
#include <system_error>

#include "tools/rlz_codec.h"
#include "tools/show_music.h"
#include "tools/show_pictures.h"
#include "tools/xm_writer.h"

namespace tools {

namespace {

bool write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // One test covers opening, writing and the final flush in close, because a failed stream keeps
    // its error state.
    if (!out) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

}  // namespace

bool make_show_files(std::vector<ShowFile>& files, std::string& error) {
    files.clear();
    const auto& names = show_picture_names();
    for (int n = 0; n < static_cast<int>(names.size()); ++n) {
        ShowFile file{"data/" + names[static_cast<size_t>(n)], {}};
        // n counts from 0, so the first picture gets variant 2.
        const int variant = n % 2 == 1 ? 1 : 2;
        // Variant 1 refuses a marker; for variant 2 the empty one requests the shortest encoding.
        if (!rlz_encode(make_show_picture(n), variant, std::nullopt, file.bytes, error)) return false;
        files.push_back(std::move(file));
    }
    files.push_back({ShowModuleFileName, build_xm(compose_show_music())});
    return true;
}

bool write_show_data(const std::filesystem::path& folder, const std::function<void(const std::string&)>& progress,
                     std::string& error) {
    std::error_code ec;
    // Folders that already exist are not an error.
    std::filesystem::create_directories(folder / "data", ec);
    if (ec) {
        error = "cannot create " + (folder / "data").string() + ": " + ec.message();
        return false;
    }
    std::vector<ShowFile> files;
    if (!make_show_files(files, error)) return false;
    for (const ShowFile& file : files) {
        const auto path = folder / file.path;
        // Stops at the first failure; files written before it stay.
        if (!write_file(path, file.bytes, error)) return false;
        if (progress) progress(path.string());
    }
    return true;
}

}  // namespace tools
