// The port sequence a driver writes to set up DMA channel 1 for one transfer.
#pragma once

#include <cstdint>

#include "machine/io_bus.h"

namespace machine {

inline void program_dma_channel1(IoBus& bus, uint32_t physical, uint16_t count_minus_one, uint8_t mode = 0x49) {
    bus.write8(0x0A, 5);
    bus.write8(0x0C, 0);
    bus.write8(0x0B, mode);
    bus.write8(0x02, static_cast<uint8_t>(physical));
    bus.write8(0x02, static_cast<uint8_t>(physical >> 8));
    bus.write8(0x83, static_cast<uint8_t>(physical >> 16));
    bus.write8(0x03, static_cast<uint8_t>(count_minus_one));
    bus.write8(0x03, static_cast<uint8_t>(count_minus_one >> 8));
    bus.write8(0x0A, 1);
}

}  // namespace machine
