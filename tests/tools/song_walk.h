// The one model of how the player walks a song, for the tests that work out what a run
// must show from the module itself: from order position 0 row 0, a row after another.
// Effect D leaves the pattern after its row (row 0 of the next position, whatever its
// parameter); effect F sets the speed (below 20h, 0 meaning 256 ticks) or the tempo from
// the row it stands in on, the last channel winning; the song wraps to position 0 after
// its last. A row lasts its ticks of the tick's timer interrupts (1193 / 1,193,182 s).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tools/xm_writer.h"

namespace tools::testing {

struct SongPosition {
    uint16_t position;
    uint8_t row;
    bool operator==(const SongPosition&) const = default;
};

// One row as the player reads it, the position it names next (the one the host polls
// until the following row is read), and how many timer interrupts the row lasts.
struct RowRead {
    SongPosition read;
    SongPosition next;
    uint32_t interrupts;
};

// The tick length in timer interrupts for a tempo, in the player's 8-bit arithmetic.
inline uint32_t ms_per_tick(unsigned bpm) { return (1000u / ((bpm * 2u / 5u) & 0xFF)) & 0xFF; }

// The rows the player reads, until `ends` says of the position a row names next that
// the walk ends there (or 100,000 rows).
inline std::vector<RowRead> walk_song(const XmModule& song, const std::function<bool(const SongPosition&)>& ends) {
    std::vector<RowRead> rows;
    SongPosition at{0, 0};
    uint32_t ticks_per_row = song.tempo ? song.tempo : 256;
    uint32_t interrupts_per_tick = ms_per_tick(song.bpm);
    while (rows.size() < 100000) {
        const XmPattern& pattern = song.patterns.at(song.orders.at(at.position));
        bool leaves = at.row + 1 >= pattern.rows;
        for (uint16_t c = 0; c < pattern.channels; ++c) {
            const XmCell& cell = pattern.at(at.row, c);
            if (cell.effect == 0xD) leaves = true;
            if (cell.effect == 0xF && cell.parameter < 0x20) ticks_per_row = cell.parameter ? cell.parameter : 256;
            if (cell.effect == 0xF && cell.parameter >= 0x20) interrupts_per_tick = ms_per_tick(cell.parameter);
        }
        SongPosition next{at.position, static_cast<uint8_t>(at.row + 1)};
        if (leaves) next = {static_cast<uint16_t>(size_t{at.position} + 1 < song.orders.size() ? at.position + 1 : 0), 0};
        rows.push_back({at, next, ticks_per_row * interrupts_per_tick});
        if (ends(next)) break;
        at = next;
    }
    return rows;
}

// Seconds of `interrupts` timer interrupts.
inline double interrupt_seconds(uint64_t interrupts) { return static_cast<double>(interrupts) * 1193.0 / 1193182.0; }

}  // namespace tools::testing
