// The A20 gate: while it is closed, address line 20 of the processor's memory accesses is
// held low, so an address with bit 20 set reaches the byte 1 MB below it, and addresses
// wrap at 1 MB as on the 8086. On an AT the keyboard controller's output port drives the
// line; here the XMS driver opens and closes it (its functions 03h to 06h). The BIOS
// leaves it closed at start. The line does not touch the DMA controller's addresses or a
// device's own view of RAM, only what the program reads and writes.
#pragma once

#include <cstdint>
#include <functional>

namespace machine {

class A20Gate {
public:
    static constexpr uint32_t Line = 1u << 20;

    bool open() const { return open_; }
    // Called with the new state whenever it changes (the machine's flat limits follow).
    void on_change(std::function<void()> changed) { changed_ = std::move(changed); }
    void set_open(bool open) {
        if (open == open_) return;
        open_ = open;
        if (changed_) changed_();
    }
    // Where the processor's access of one byte at `address` lands.
    uint32_t route(uint32_t address) const { return open_ ? address : address & ~Line; }

private:
    bool open_ = false;
    std::function<void()> changed_;
};

}  // namespace machine
