/*
 * Feeds injected scan bytes to the program one at a time through a single latch. Arriving bytes
 * join a queue; its front byte fills the latch and raises the interrupt. Reading the data port
 * empties the latch and schedules the next load one gap later.
 */
#include "machine/keyboard.h"

namespace machine {

Keyboard::Keyboard(IoBus& bus, Scheduler& scheduler, Pic& pic) : bus_(bus), scheduler_(scheduler), pic_(pic) {
    bus_.claim(DataPort, 2, this);
    bus_.claim(StatusPort, 1, this);
}

Keyboard::~Keyboard() { bus_.release(this); }

void Keyboard::press_scan_codes(const std::vector<uint8_t>& bytes, Ticks at) {
    if (at <= scheduler_.now()) {
        arrive(bytes);
        return;
    }
    // Keeps input_pending() true while these bytes exist only in the event's capture.
    ++scheduled_arrivals_;
    scheduler_.schedule_at(at, [this, bytes](Ticks) {
        --scheduled_arrivals_;
        arrive(bytes);
    });
}

void Keyboard::queue_scan_codes(const std::vector<uint8_t>& bytes) { arrive(bytes); }

std::vector<uint8_t> Keyboard::key_stroke(uint8_t scan_code, bool extended) {
    const uint8_t make = scan_code & 0x7F;
    // Extended 0x48 gives E0 48 E0 C8.
    const uint8_t release = make | 0x80;
    if (extended) return {0xE0, make, 0xE0, release};
    return {make, release};
}

bool Keyboard::input_pending() const { return !queue_.empty() || scheduled_arrivals_ > 0 || latch_full_; }

void Keyboard::arrive(const std::vector<uint8_t>& bytes) {
    queue_.insert(queue_.end(), bytes.begin(), bytes.end());
    // While a load is scheduled, new bytes only queue, so they cannot cut the gap short.
    if (!latch_full_ && !next_load_scheduled_) load_next(scheduler_.now());
}

void Keyboard::load_next(Ticks at) {
    if (queue_.empty()) return;
    latch_ = queue_.front();
    queue_.pop_front();
    latch_full_ = true;
    latch_loaded_at_ = at;
    pic_.raise(Irq);
}

void Keyboard::schedule_next(Ticks at) {
    // With nothing queued no gap is timed, so a later arrival loads at once.
    if (queue_.empty() || next_load_scheduled_) return;
    next_load_scheduled_ = true;
    scheduler_.schedule_at(at, [this](Ticks due) {
        next_load_scheduled_ = false;
        if (!latch_full_) load_next(due);
    });
}

uint8_t Keyboard::read8(uint16_t port) {
    switch (port) {
        case DataPort:
            if (latch_full_) {
                latch_full_ = false;
                schedule_next(scheduler_.now() + ByteGap);
            }
            // Rereading an emptied latch repeats the last byte and schedules nothing.
            return latch_;
        case PortB: return port_b_;
        case StatusPort: return latch_full_ ? 0x1D : 0x1C;  // bit 0: output buffer full
    }
    return 0xFF;
}

void Keyboard::write8(uint16_t port, uint8_t value) {
    if (port == PortB) {
        // Counts bit 7 falling: 0x80 then 0x00 adds one.
        if ((port_b_ & PortBAcknowledge) && !(value & PortBAcknowledge)) ++acknowledgements_;
        port_b_ = value;
    }
}

}  // namespace machine
