#include "machine/pic.h"

#include <bit>

namespace machine {
namespace {

// Command port 0x20 writes.
constexpr uint8_t Icw1Start = 0x10;        // initialisation word 1
constexpr uint8_t Icw1Single = 0x02;       // no slave: no ICW3
constexpr uint8_t Icw1NeedsIcw4 = 0x01;
constexpr uint8_t Ocw3Select = 0x08;       // otherwise OCW2
constexpr uint8_t Ocw3ReadRegister = 0x02; // bit 0 then picks ISR (1) or IRR (0)
constexpr uint8_t Ocw2CommandMask = 0xE0;
constexpr uint8_t Ocw2NonSpecificEoi = 0x20;
constexpr uint8_t Ocw2RotateNonSpecificEoi = 0xA0;
constexpr uint8_t Ocw2SpecificEoi = 0x60;
constexpr uint8_t Ocw2RotateSpecificEoi = 0xE0;

}  // namespace

Pic::Pic(IoBus& bus, Scheduler& scheduler) : bus_(bus), scheduler_(scheduler) { bus_.claim(CommandPort, 2, this); }

Pic::~Pic() { bus_.release(this); }

void Pic::raise(uint8_t irq) {
    irr_ |= static_cast<uint8_t>(1u << (irq & 7));
    scheduler_.request_window();
}

int Pic::pending() const {
    const unsigned requests = irr_ & static_cast<uint8_t>(~imr_);
    if (requests == 0) return -1;  // the usual case: nothing is asked for
    // The lowest request wins, unless it or a higher-priority request is in service.
    const int irq = std::countr_zero(requests);
    if (isr_ & ((2u << irq) - 1)) return -1;
    return irq;
}

int Pic::acknowledge() {
    const int irq = pending();
    if (irq >= 0) {
        irr_ &= static_cast<uint8_t>(~(1u << irq));
        isr_ |= static_cast<uint8_t>(1u << irq);
    }
    return irq;
}

uint8_t Pic::read8(uint16_t port) {
    if (port == MaskPort) return imr_;
    return read_isr_ ? isr_ : irr_;
}

void Pic::write8(uint16_t port, uint8_t value) {
    if (port == MaskPort) {
        if (init_words_left_ > 0) {
            // ICW2 carries the vector base; ICW3 and ICW4 are accepted and change nothing
            // for a single master in 8086 mode.
            if (init_expect_icw2_) vector_base_ = value & 0xF8;
            init_expect_icw2_ = false;
            --init_words_left_;
            return;
        }
        imr_ = value;
        scheduler_.request_window();
        return;
    }
    if (value & Icw1Start) {
        // ICW1: start of initialisation. Mask and requests are cleared.
        init_single_ = (value & Icw1Single) != 0;
        init_needs_icw4_ = (value & Icw1NeedsIcw4) != 0;
        init_words_left_ = 1 + (init_single_ ? 0 : 1) + (init_needs_icw4_ ? 1 : 0);
        init_expect_icw2_ = true;
        imr_ = 0;
        isr_ = 0;
        irr_ = 0;
        read_isr_ = false;
        return;
    }
    if (value & Ocw3Select) {
        // OCW3: choose which register a read of 0x20 returns.
        if (value & Ocw3ReadRegister) read_isr_ = (value & 0x01) != 0;
        return;
    }
    // OCW2: end of interrupt.
    const uint8_t command = value & Ocw2CommandMask;
    if (command == Ocw2NonSpecificEoi || command == Ocw2RotateNonSpecificEoi) {
        for (int irq = 0; irq < 8; ++irq) {
            const uint8_t bit = static_cast<uint8_t>(1u << irq);
            if (isr_ & bit) {
                isr_ &= static_cast<uint8_t>(~bit);
                break;
            }
        }
    } else if (command == Ocw2SpecificEoi || command == Ocw2RotateSpecificEoi) {
        isr_ &= static_cast<uint8_t>(~(1u << (value & 7)));
    }
    scheduler_.request_window();
}

}  // namespace machine
