/*
 * Keeps one periodic event in the scheduler: each firing raises the IRQ, adopts a waiting divisor
 * and arms the next period. Port writes assemble a count that either restarts the period at once
 * or waits for its end. Reads work out the count from the time since the period began, so nothing
 * runs between interrupts.
 */
#include "machine/pit.h"

namespace machine {

Pit::Pit(IoBus& bus, Scheduler& scheduler, Pic& pic) : bus_(bus), scheduler_(scheduler), pic_(pic) {
    bus_.claim(Channel0Port, 1, this);
    bus_.claim(ModePort, 1, this);
    arm(scheduler_.now());
}

Pit::~Pit() {
    // The queued callback holds this object's pointer, so it must not outlive the object.
    scheduler_.cancel(event_);
    bus_.release(this);
}

void Pit::arm(Ticks start) {
    period_start_ = start;
    event_ = scheduler_.schedule_at(start + period_ticks(), [this](Ticks due) { period_end(due); });
}

void Pit::period_end(Ticks due) {
    ++interrupts_raised_;
    pic_.raise(Irq);
    if (has_next_) {
        // Taken before re-arming, so the new divisor already sets the length of the period that
        // starts at `due`.
        divisor_ = next_divisor_;
        has_next_ = false;
    }
    // Re-armed from the due time, never from now: the rate does not drift.
    arm(due);
}

void Pit::count_written(uint32_t count) {
    const uint32_t divisor = count == 0 ? 65536u : count;
    if (restart_on_count_) {
        restart_on_count_ = false;
        // Without this the old period's event would still fire and re-arm itself beside the new
        // one.
        scheduler_.cancel(event_);
        divisor_ = divisor;
        has_next_ = false;
        arm(scheduler_.now());
        return;
    }
    next_divisor_ = divisor;
    has_next_ = true;
}

uint16_t Pit::current_count() const {
    const Ticks elapsed = (scheduler_.now() - period_start_) / UnitsPerPitTick;
    // The clock can pass the due time before the event runs; the count then holds at 1 instead of
    // wrapping below zero. With divisor 100, 30 elapsed ticks leave 70.
    const uint32_t left = elapsed >= divisor_ ? 1u : divisor_ - static_cast<uint32_t>(elapsed);
    return static_cast<uint16_t>(left);  // 65536 reads as 0
}

uint8_t Pit::read8(uint16_t port) {
    if (port != Channel0Port) return 0xFF;
    const uint16_t count = latched_ ? latch_ : current_count();
    uint8_t value;
    if (access_mode_ == 1) {
        value = static_cast<uint8_t>(count);
        latched_ = false;
    } else if (access_mode_ == 2) {
        value = static_cast<uint8_t>(count >> 8);
        latched_ = false;
    } else if (!read_high_next_) {
        value = static_cast<uint8_t>(count);
        if (!latched_) latch_ = count, latched_ = true;  // both bytes from one count
        read_high_next_ = true;
    } else {
        value = static_cast<uint8_t>(latch_ >> 8);
        latched_ = false;
        read_high_next_ = false;
    }
    return value;
}

void Pit::write8(uint16_t port, uint8_t value) {
    if (port == ModePort) {
        if ((value >> 6) != 0) return;  // channels 1 and 2 are not modelled
        const uint8_t access = (value >> 4) & 3;
        if (access == 0) {
            latch_ = current_count();
            latched_ = true;
            read_high_next_ = false;
            return;
        }
        access_mode_ = access;
        high_byte_next_ = false;
        read_high_next_ = false;
        latched_ = false;
        // The old period keeps running until the next complete count arrives.
        restart_on_count_ = true;
        return;
    }
    switch (access_mode_) {
        case 1: count_written(value); break;
        case 2: count_written(static_cast<uint32_t>(value) << 8); break;
        default:
            if (!high_byte_next_) {
                low_byte_ = value;
                high_byte_next_ = true;
            } else {
                high_byte_next_ = false;
                // Low 0x34, then high 0x12 gives 0x1234.
                count_written(static_cast<uint32_t>(low_byte_) | static_cast<uint32_t>(value) << 8);
            }
    }
}

}  // namespace machine
