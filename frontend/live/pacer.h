// Paces the virtual clock to the wall clock: virtual time T is due at the wall time
// anchor_wall + (T - anchor_virtual). At each display refresh the front end sleeps until
// the refresh's virtual time is due. When the machine falls further behind than
// MaxLag (the host could not keep up, or the process was stopped), the pacer starts
// again from the present instead of racing to catch up.
#pragma once

#include <cstdint>

#include "machine/clock.h"

namespace frontend::live {

// Wall times are nanoseconds of a steady clock.
using WallNs = int64_t;

// Virtual time units as nanoseconds, exact to the nanosecond (rounded down).
constexpr int64_t ticks_to_ns(machine::Ticks ticks) {
    return static_cast<int64_t>(static_cast<unsigned __int128>(ticks) * 1'000'000'000u / machine::ClockRateHz);
}

class Pacer {
public:
    static constexpr WallNs MaxLag = 200'000'000;  // 200 ms

    // The wall time at which virtual time `at` is due; the first call (and the first
    // after reset) anchors the two clocks at (at, now), as does falling behind by
    // more than MaxLag.
    WallNs due(machine::Ticks at, WallNs now);
    // The wall time of virtual time `at` by the present anchor (also before it), without
    // anchoring anew; 0 before the first due().
    WallNs wall_of(machine::Ticks at) const {
        if (!anchored_) return 0;
        return at >= anchor_virtual_ ? anchor_wall_ + ticks_to_ns(at - anchor_virtual_)
                                     : anchor_wall_ - ticks_to_ns(anchor_virtual_ - at);
    }
    // Forget the anchor (after the run was not paced for a while).
    void reset() { anchored_ = false; }
    uint64_t restarts() const { return restarts_; }

private:
    bool anchored_ = false;
    machine::Ticks anchor_virtual_ = 0;
    WallNs anchor_wall_ = 0;
    uint64_t restarts_ = 0;
};

}  // namespace frontend::live
