/*
 * Turns timer interrupts and changed pictures into lines of text. The watcher saves the time and
 * song position when a timer interrupt is entered, compares the position when it returns, and
 * reports the saved one if it has moved. The timeline is one such listener: it writes those rows,
 * and two checksums for each picture handed to it, to the stream in call order.
 */
#include "frontend/outputs/timeline.h"

#include <array>
#include <cstdio>

#include "frontend/outputs/frame_capture.h"
#include "machine/machine.h"
#include "machine/pic.h"
#include "player/zot.h"

namespace frontend {
namespace {

constexpr std::array<uint32_t, 256> make_crc_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        // Entry 128 is shifted down to 1 in seven steps, and the eighth turns it into EDB88320h
        // itself.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> CrcTable = make_crc_table();

}  // namespace

uint32_t crc32(const uint8_t* data, size_t length) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) c = CrcTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::string timeline_row_line(machine::Ticks at, uint16_t order_position, uint8_t row) {
    char line[64];
    std::snprintf(line, sizeof line, "row\t%llu\t%u\t%u\n",
                  static_cast<unsigned long long>(machine::ticks_to_milliseconds(at)), unsigned{order_position},
                  unsigned{row});
    return line;
}

std::string timeline_frame_line(machine::Ticks at, uint32_t pixels_crc, uint32_t dac_crc) {
    char line[64];
    std::snprintf(line, sizeof line, "frame\t%llu\t%08x\t%08x\n",
                  static_cast<unsigned long long>(machine::ticks_to_milliseconds(at)), pixels_crc, dac_crc);
    return line;
}

// Both references are kept, so the machine must outlive the watcher, whose destructor still calls
// it.
RowWatcher::RowWatcher(machine::Machine& machine, Listener& listener) : machine_(machine), listener_(listener) {
    machine_.cpu().add_interrupt_observer(this);
}

RowWatcher::~RowWatcher() { machine_.cpu().remove_interrupt_observer(this); }

void RowWatcher::interrupt_entered(uint8_t vector) {
    timer_entered_ = vector == machine_.pic().vector_base();  // IRQ 0, the timer
    if (!timer_entered_) return;
    entered_at_ = machine_.now();
    zot::ZOT_get_position(order_position_, row_);
    listener_.timer_entered(entered_at_);
}

void RowWatcher::interrupt_returned(uint8_t vector) {
    // A return with no timer entry noted has no earlier position to compare with.
    if (!timer_entered_ || vector != machine_.pic().vector_base()) return;
    timer_entered_ = false;
    uint16_t order_position = 0;
    uint8_t row = 0;
    zot::ZOT_get_position(order_position, row);
    // Going from position 3, row 63 to position 4, row 0 reports 3 and 63.
    if (order_position != order_position_ || row != row_) listener_.row_read(entered_at_, order_position_, row_);
    listener_.timer_returned(order_position, row);
}

void Timeline::row_read(machine::Ticks at, uint16_t order_position, uint8_t row) {
    ++rows_;
    out_ << timeline_row_line(at, order_position, row);
}

void Timeline::frame_changed(const ChangedFrame& frame) {
    out_ << timeline_frame_line(frame.at, crc32(frame.pixels, machine::FrameBufferBytes),
                                crc32(frame.dac->data(), frame.dac->size()));
}

}  // namespace frontend
