// The keyboard controller: data port 0x60 (the last scan byte), status port 0x64 (bit 0:
// a byte waits) and port B 0x61 (bit 7 pulsed to acknowledge a key). Scan bytes (set 1)
// are injected by the front end or a test, at a time or at once; each is loaded into
// the data latch with IRQ 1, the next one only after the previous was read.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "machine/io_bus.h"
#include "machine/pic.h"
#include "machine/scheduler.h"

namespace machine {

class Keyboard : public PortDevice {
public:
    static constexpr uint16_t DataPort = 0x60;
    static constexpr uint16_t PortB = 0x61;
    static constexpr uint16_t StatusPort = 0x64;
    static constexpr uint8_t Irq = 1;
    static constexpr uint8_t PortBAcknowledge = 0x80;
    // The keyboard's serial link: a byte follows the previous one this long after it
    // was read.
    static constexpr Ticks ByteGap = UnitsPerMillisecond;

    Keyboard(IoBus& bus, Scheduler& scheduler, Pic& pic);
    ~Keyboard() override;

    // Queues scan bytes to arrive at `at` (or at once when `at` has passed).
    void press_scan_codes(const std::vector<uint8_t>& bytes, Ticks at);
    // Queues scan bytes to arrive now.
    void queue_scan_codes(const std::vector<uint8_t>& bytes);
    // The make and break codes of one key (E0-prefixed when extended).
    static std::vector<uint8_t> key_stroke(uint8_t scan_code, bool extended = false);

    // Whether anything is still to come: bytes queued or scheduled, or a byte in the
    // latch that the program has not read yet.
    bool input_pending() const;
    bool latch_full() const { return latch_full_; }
    Ticks latch_loaded_at() const { return latch_loaded_at_; }
    uint64_t acknowledgements() const { return acknowledgements_; }
    uint8_t port_b() const { return port_b_; }

    // Called by the BIOS when a program waits for a key (int 16h) and the key buffer is
    // empty, so a key script can press its next key then.
    void set_wait_for_key(std::function<void()> callback) { on_wait_for_key_ = std::move(callback); }
    const std::function<void()>& wait_for_key_hook() const { return on_wait_for_key_; }
    void wait_for_key() {
        if (on_wait_for_key_) on_wait_for_key_();
    }

    const char* port_device_name() const override { return "the keyboard controller"; }
    uint8_t read8(uint16_t port) override;
    void write8(uint16_t port, uint8_t value) override;

private:
    void arrive(const std::vector<uint8_t>& bytes);
    void load_next(Ticks at);
    void schedule_next(Ticks at);

    IoBus& bus_;
    Scheduler& scheduler_;
    Pic& pic_;
    std::deque<uint8_t> queue_;
    int scheduled_arrivals_ = 0;
    bool next_load_scheduled_ = false;
    uint8_t latch_ = 0;
    bool latch_full_ = false;
    Ticks latch_loaded_at_ = 0;
    uint8_t port_b_ = 0;
    uint64_t acknowledgements_ = 0;
    std::function<void()> on_wait_for_key_;
};

}  // namespace machine
