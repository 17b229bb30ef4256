// What a memory access made by the program needs to know about the machine, kept in one
// object that the machine owns: its clock and interrupt-window mark (the scheduler's own
// cells), the RAM and the limits of flat addressing. Freestanding, so that an inline
// access path on top of the machine can read it without pulling in the machine.
#pragma once

#include <stdint.h>

namespace machine {

struct FlatView {
    // The clock and the mark at which foreground work must stop for the machine (an
    // event falls due, or something asked for attention): the scheduler keeps them here.
    uint64_t now = 0;
    uint64_t window_at = 0;
    uint8_t* ram = nullptr;
    uint64_t ram_cost = 0;    // a RAM access, scaled by the CPU speed
    uint64_t video_cost = 0;  // an access inside the video window
    // One past the highest start address of an access of 1, 2 and 4 bytes (segment limit
    // and RAM); 0 when no such access fits.
    uint32_t end8 = 0;
    uint32_t end16 = 0;
    uint32_t end32 = 0;
    // Reads above the video window all cost ram_cost: the number of start addresses from
    // FastReadStart on at which a 1-byte read fits.
    uint32_t read_span8 = 0;

    static constexpr uint32_t VideoWindowStart = 0xA0000u;
    static constexpr uint32_t VideoWindowBytes = 0x20000u;
    static constexpr uint32_t FastReadStart = VideoWindowStart + VideoWindowBytes;
    // The cost of an access at this linear address.
    uint64_t cost_at(uint32_t address) const {
        return (address - VideoWindowStart) < VideoWindowBytes ? video_cost : ram_cost;
    }
};

}  // namespace machine
