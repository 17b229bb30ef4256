/*
 * Turns a failed bounds check into a MachineFault naming length and address, so the access behind
 * it never happens.
 */
#include "machine/memory.h"

#include <cstdio>

namespace machine {

void Memory::fault_outside(uint32_t address, uint32_t length) {
    char text[128];
    std::snprintf(text, sizeof text, "memory access of %u bytes at linear address 0x%08X is outside RAM",
                  static_cast<unsigned>(length), static_cast<unsigned>(address));
    throw MachineFault(text);
}

}  // namespace machine
