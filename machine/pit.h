// The 8253 programmable interval timer, channel 0 (port 0x40, mode port 0x43), clocked
// at 1,193,182 Hz and wired to IRQ 0. It starts with a count of 65536 (18.2 Hz). A count
// written as low byte, then high byte takes effect when the current period ends, as in
// the rate-generator mode the BIOS leaves it in; after a mode word on 0x43 the next
// count starts a new period at once. A count of 0 means 65536.
#pragma once

#include <cstdint>

#include "machine/io_bus.h"
#include "machine/pic.h"
#include "machine/scheduler.h"

namespace machine {

class Pit : public PortDevice {
public:
    static constexpr uint16_t Channel0Port = 0x40;
    static constexpr uint16_t ModePort = 0x43;
    static constexpr uint8_t Irq = 0;

    Pit(IoBus& bus, Scheduler& scheduler, Pic& pic);
    ~Pit() override;

    // The count of the running period (1..65536) and the one written for the next.
    uint32_t divisor() const { return divisor_; }
    uint32_t next_divisor() const { return has_next_ ? next_divisor_ : divisor_; }
    Ticks period_ticks() const { return divisor_ * UnitsPerPitTick; }
    // When the running period ends (the next IRQ 0).
    Ticks next_interrupt_at() const { return period_start_ + period_ticks(); }
    uint64_t interrupts_raised() const { return interrupts_raised_; }

    const char* port_device_name() const override { return "the timer (8253)"; }
    uint8_t read8(uint16_t port) override;
    void write8(uint16_t port, uint8_t value) override;

private:
    void arm(Ticks start);
    void period_end(Ticks due);
    void count_written(uint32_t count);
    uint16_t current_count() const;

    IoBus& bus_;
    Scheduler& scheduler_;
    Pic& pic_;
    uint32_t divisor_ = 65536;
    uint32_t next_divisor_ = 65536;
    bool has_next_ = false;
    Ticks period_start_ = 0;
    Scheduler::EventId event_ = 0;
    uint64_t interrupts_raised_ = 0;
    // Port 0x40 byte sequencing: access mode 1 low only, 2 high only, 3 low then high.
    uint8_t access_mode_ = 3;
    bool high_byte_next_ = false;
    uint8_t low_byte_ = 0;
    bool restart_on_count_ = false;
    // Count latch for reads.
    bool latched_ = false;
    uint16_t latch_ = 0;
    bool read_high_next_ = false;
};

}  // namespace machine
