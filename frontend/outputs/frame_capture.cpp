/*
 * Picks out the refreshes at which the mode 13h picture changed and saves such pictures as PNG
 * files. PictureWatcher compares pixels and palette with the last picture it kept and passes a
 * ChangedFrame to its listeners; FrameWriter::write() turns one into a numbered file.
 */
#include "frontend/outputs/frame_capture.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "frontend/outputs/output_error.h"
#include "tools/png_io.h"

namespace frontend {

std::array<uint8_t, 768> palette_8bit(const std::array<uint8_t, 768>& dac) {
    std::array<uint8_t, 768> rgb{};
    for (size_t i = 0; i < dac.size(); ++i) rgb[i] = dac_to_8bit(dac[i]);
    return rgb;
}

void PictureWatcher::display_refresh(const machine::VgaState& vga, machine::Ticks at) {
    // Counted before any test, so a frame's number is its place among all refreshes, not among the
    // changes.
    const uint64_t refresh = refreshes_++;
    if (vga.mode != machine::Vga::Mode13h || vga.pixels == nullptr) return;
    // A change of palette alone counts as a new picture. have_last_ comes first because nothing is
    // stored to compare with before the first one.
    const bool same = have_last_ && last_dac_ == vga.dac &&
                      std::memcmp(last_pixels_.data(), vga.pixels, machine::FrameBufferBytes) == 0;
    if (same) return;
    last_pixels_.assign(vga.pixels, vga.pixels + machine::FrameBufferBytes);
    last_dac_ = vga.dac;
    have_last_ = true;
    ++changes_;
    // The frame points into the watcher's own buffers, which the next change overwrites; a
    // listener that keeps the picture must copy it.
    const ChangedFrame frame{refresh, at, last_pixels_.data(), &last_dac_};
    for (const Listener& listener : listeners_) listener(frame);
}

std::string frame_file_name(uint64_t refresh, machine::Ticks at) {
    char name[64];
    // Refresh 70 at 1000 ms gives "frame_000070_001000ms.png"; longer numbers widen the name and
    // are not cut.
    std::snprintf(name, sizeof name, "frame_%06llu_%06llums.png", static_cast<unsigned long long>(refresh),
                  static_cast<unsigned long long>(machine::ticks_to_milliseconds(at)));
    return name;
}

// The fallback reads folder_ because the parameter has been moved from by then, so folder_ has to
// be initialised before shown_.
FrameWriter::FrameWriter(std::filesystem::path folder, std::filesystem::path shown)
    : folder_(std::move(folder)), shown_(shown.empty() ? folder_ : std::move(shown)) {
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    if (error || !std::filesystem::is_directory(folder_))
        throw OutputError("cannot create the frames folder " + folder_.string() + ": " +
                                 (error ? error.message() : "not a folder"));
}

void FrameWriter::write(const ChangedFrame& frame) {
    const std::array<uint8_t, 768> palette = palette_8bit(*frame.dac);
    const std::filesystem::path path = folder_ / frame_file_name(frame.refresh, frame.at);
    std::string error;
    if (!tools::write_png_indexed(path.string(), 320, 200, frame.pixels, palette.data(), error))
        throw OutputError("cannot write " + (shown_ / path.filename()).string() + ": " + error);
    ++written_;
}

}  // namespace frontend
