/*
 * Builds each picture and the module in memory and writes them out one file at a time, pictures
 * first and the module last. The first failure ends the run with a message in `error`, and files
 * written before it stay on disk.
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
    // Closing flushes the buffer, so testing the stream afterwards also catches a write that fails
    // only at that point, such as on a full disk.
    out.close();
    if (!out) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

}  // namespace

bool write_show_data(const std::filesystem::path& folder, const std::function<void(const std::string&)>& progress,
                     std::string& error) {
    // With an error code the call reports failure instead of throwing; a folder that already
    // exists is no error.
    std::error_code ec;
    std::filesystem::create_directories(folder / "data", ec);
    if (ec) {
        error = "cannot create " + (folder / "data").string() + ": " + ec.message();
        return false;
    }
    const auto& names = show_picture_names();
    for (int n = 0; n < static_cast<int>(names.size()); ++n) {
        std::vector<uint8_t> file;
        const int variant = n % 2 == 1 ? 1 : 2;
        // An empty marker suits both variants: variant 1 rejects a given one, and variant 2 then
        // searches for the shortest.
        if (!rlz_encode(make_show_picture(n), variant, std::nullopt, file, error)) return false;
        const auto path = folder / "data" / names[static_cast<size_t>(n)];
        if (!write_file(path, file, error)) return false;
        if (progress) progress(path.string());
    }
    const auto module_path = folder / ShowModuleFileName;
    if (!write_file(module_path, build_xm(compose_show_music()), error)) return false;
    if (progress) progress(module_path.string());
    return true;
}

}  // namespace tools
