// The run's timeline: one tab-separated line for each row the player reads and for each
// display refresh that shows a changed mode 13h picture, in the order they happen.
//   row    <virtual ms>  <order position>  <row>
//   frame  <virtual ms>  <crc32 of the 64,000 pixels>  <crc32 of the 768 DAC bytes>
// (CRCs as 8 lowercase hexadecimal digits). A row is read when the song position that
// ZOT_get_position gives changes across a timer interrupt: the row is the position
// before it, its time the interrupt's. The player reads a row and moves on in the one
// handler, so each read shows, except one that leaves the position where it was: a song
// of one order position that comes back to its first row at once (one row, or a pattern
// break on row 0) logs no rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "machine/clock.h"
#include "machine/cpu.h"

namespace machine {
class Machine;
}

namespace frontend {

struct ChangedFrame;

// CRC-32 as zip and PNG use it (reflected polynomial EDB88320h, initial and final
// value FFFFFFFFh).
uint32_t crc32(const uint8_t* data, size_t length);

std::string timeline_row_line(machine::Ticks at, uint16_t order_position, uint8_t row);
std::string timeline_frame_line(machine::Ticks at, uint32_t pixels_crc, uint32_t dac_crc);

// Watches the timer interrupts of a machine and reports each row read (see above). Used
// by the timeline and by anyone else who follows the song.
class RowWatcher : public machine::InterruptObserver {
public:
    struct Listener {
        virtual ~Listener() = default;
        virtual void row_read(machine::Ticks at, uint16_t order_position, uint8_t row) = 0;
        // Around every timer interrupt: before its handler runs, and after it with the
        // position it left (a row was read where that differs from the one before).
        virtual void timer_entered(machine::Ticks) {}
        virtual void timer_returned(uint16_t, uint8_t) {}
    };

    // Attaches to the machine's processor; detaches when destroyed.
    RowWatcher(machine::Machine& machine, Listener& listener);
    ~RowWatcher() override;
    RowWatcher(const RowWatcher&) = delete;
    RowWatcher& operator=(const RowWatcher&) = delete;

    void interrupt_entered(uint8_t vector) override;
    void interrupt_returned(uint8_t vector) override;

private:
    machine::Machine& machine_;
    Listener& listener_;
    bool timer_entered_ = false;
    machine::Ticks entered_at_ = 0;
    uint16_t order_position_ = 0;
    uint8_t row_ = 0;
};

class Timeline : public RowWatcher::Listener {
public:
    explicit Timeline(std::ostream& out) : out_(out) {}
    void row_read(machine::Ticks at, uint16_t order_position, uint8_t row) override;
    void frame_changed(const ChangedFrame& frame);
    uint64_t rows() const { return rows_; }

private:
    std::ostream& out_;
    uint64_t rows_ = 0;
};

}  // namespace frontend
