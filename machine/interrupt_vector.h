// An entry of the processor's interrupt vector table. Freestanding: the platform layer
// on top of the machine hands these to the program as its saved vectors.
#pragma once

namespace machine {

class Machine;

// A handler is either the program's own (entered as a plain function) or a routine of
// the machine's firmware (the BIOS's default handlers), which is given the machine it
// belongs to. An entry with neither is empty.
struct InterruptVector {
    void (*handler)() = nullptr;
    void (*firmware)(Machine&) = nullptr;
    bool operator==(const InterruptVector&) const = default;
};

}  // namespace machine
