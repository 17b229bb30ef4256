// The statuses ZOT_init, ZOT_play and ZOT_exit return: all a host, or a front end that
// runs one, needs to know of how the player fared.
#pragma once

#include <stdint.h>

namespace zot {

enum : uint16_t {
    StatusOk = 0,
    StatusWrongState = 1,
    StatusCannotOpen = 2,
    StatusNotXm = 3,
    StatusVirtual8086 = 4,
    StatusEmptySong = 5,
    StatusNoXms = 6,
    StatusXmsAllocate = 7,
    StatusXmsLock = 8,
    StatusTooManySamples = 9,
    StatusInstrumentHeaderTooLong = 10,
    StatusDeviceNotFound = 11,
    StatusOutsideLimits = 12,
};

// What a host keeps as ZOT_init's status until the call has returned.
inline constexpr uint16_t StatusNotYetCalled = 0xFFFF;

}  // namespace zot
