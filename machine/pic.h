// The master 8259 programmable interrupt controller, ports 0x20 (commands, IRR/ISR
// read) and 0x21 (interrupt mask). Vector base 8; boot mask 0xB8 (IRQ 3, 4, 5 and 7
// masked, as a BIOS leaves them).
#pragma once

#include <cstdint>

#include "machine/io_bus.h"
#include "machine/scheduler.h"

namespace machine {

class Pic : public PortDevice {
public:
    static constexpr uint16_t CommandPort = 0x20;
    static constexpr uint16_t MaskPort = 0x21;
    static constexpr uint8_t BootMask = 0xB8;
    static constexpr uint8_t NonSpecificEoi = 0x20;

    Pic(IoBus& bus, Scheduler& scheduler);
    ~Pic() override;

    // A device's interrupt line goes active (edge): the request is latched in IRR.
    void raise(uint8_t irq);
    // The highest-priority request that is unmasked and above every request in service,
    // or -1. acknowledge() also moves it from IRR to ISR (the CPU's INTA cycle).
    int pending() const;
    int acknowledge();
    uint8_t vector_base() const { return vector_base_; }

    uint8_t irr() const { return irr_; }
    uint8_t isr() const { return isr_; }
    uint8_t imr() const { return imr_; }

    const char* port_device_name() const override { return "the interrupt controller (8259)"; }
    uint8_t read8(uint16_t port) override;
    void write8(uint16_t port, uint8_t value) override;

private:
    IoBus& bus_;
    Scheduler& scheduler_;
    uint8_t irr_ = 0;
    uint8_t isr_ = 0;
    uint8_t imr_ = BootMask;
    uint8_t vector_base_ = 8;
    bool read_isr_ = false;
    // Initialisation sequence: ICW1 on 0x20, then ICW2 (and ICW3, ICW4 when announced).
    int init_words_left_ = 0;
    bool init_expect_icw2_ = false;
    bool init_single_ = true;
    bool init_needs_icw4_ = false;
};

}  // namespace machine
