// What the player makes of a module's file, decided by the loader's own checks on the
// bytes (without running it): the verdict for the show's and `play`'s host request, the
// header and pattern rows the checks read, and the song's pass as the engine plays it.
// The runner, the commands and the page ask here; words.h says it in words.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "player/xm_format.h"
#include "player/zot.h"

namespace frontend {

// The host request the show and `play` make: what the module block is sized for.
inline constexpr uint32_t ShowHostRequestKb = zot::HostRequestKb;
// The UltraSound memory a verdict is given for unless told: the largest card's.
inline constexpr uint32_t VerdictUltrasoundKb = 1024;

// The module file as the loader sees it: reads past the end give zeros.
struct MemoryFile {
    const std::vector<uint8_t>& bytes;
    uint64_t position = 0;

    uint16_t read(uint8_t* buffer, uint16_t count);
    void skip(uint32_t count) { position += count; }
    bool ended() const { return position > bytes.size(); }
};

// Reads a module file as far as the loader reads it: a file of up to WholeModuleFileBytes
// whole; a larger one (a module followed by a hole or other data) only up to the end of
// the module as the loader's sizing scan walks it, found by seeking, so that a few
// megabytes of module in a file of gigabytes take a few megabytes. `file_size` receives
// the file's own size. False with the reason (errno's words) when it cannot be read.
inline constexpr uint64_t WholeModuleFileBytes = 32u << 20;
bool read_module_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                      uint64_t* file_size = nullptr);

// The loader's checks on a file, with the header and each pattern's row count they read.
struct CheckedModule {
    zot::xm::ModuleCheck module;
    std::array<uint8_t, zot::xm::HeaderBytes> header{};
    std::array<uint16_t, zot::xm::MaxPatterns> rows{};
};

// What ZOT_init decides about a module's file, for the show's and `play`'s host request
// and, when not 0, an UltraSound with this much memory.
CheckedModule check_module_file(const std::vector<uint8_t>& file, uint32_t ultrasound_card_bytes);
zot::xm::ModuleCheck player_check(const std::vector<uint8_t>& file, uint32_t ultrasound_card_bytes);

// The number of order positions a module's header gives; none when the file is shorter
// than that field, lacks the XM file's ID or marker or gives 0 (the player then says what
// it is).
std::optional<uint16_t> header_song_length(const std::vector<uint8_t>& file);

// Why the player refuses a module, in words, with where a short file ends.
std::string explain_refusal(const std::vector<uint8_t>& file, uint32_t ultrasound_card_bytes);

// The verdict `kadmo xm-info` gives after "Loads: ": the same on every device, or the
// Sound Blaster's and no sound's beside an UltraSound's of `ultrasound_kb`.
std::string module_verdict(const std::vector<uint8_t>& file, uint32_t ultrasound_kb);

// One pass through the song as the engine plays it: every order position once (position
// jumps are not played, the song wraps to 0 at its end), a row lasting its ticks of the
// tick's interrupts, effect F changing them from the row it stands on, effect D ending
// the pattern after its row.
struct SongPass {
    uint64_t interrupts = 0;  // of the 1000-Hz timer
    uint64_t rows = 0;
    double tracker_ms = 0;    // the same rows at the tracker's tick of 2500 / BPM ms
};
SongPass song_pass(const std::vector<uint8_t>& file, const CheckedModule& checked);

// Whether a module that loads has a song of one order position whose pass plays one row
// (a one-row pattern, or a pattern break on its first row): its position never changes,
// so no host can see it end or wrap.
bool song_never_leaves_its_first_row(const std::vector<uint8_t>& file);

}  // namespace frontend
