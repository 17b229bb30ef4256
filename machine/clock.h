// The virtual clock: one exact 64-bit integer count of clock units. The unit is chosen
// so that the two periods the program's timing rests on are whole numbers of units:
// the 8253 input clock (1,193,182 Hz) and the Sound Blaster's 23 µs byte period.
//   ClockRateHz = lcm(1,193,182, 1,000,000) = 596,591,000,000 units per second
//   one PIT input tick = 500,000 units, one microsecond = 596,591 units.
// Rates that are not a whole number of units (the GF1's output rate, the VGA's
// 70.086 Hz refresh) go through RationalPeriod, which carries the remainder.
#pragma once

#include <cstdint>

namespace machine {

using Ticks = uint64_t;

inline constexpr Ticks ClockRateHz = 596'591'000'000ull;
inline constexpr Ticks PitInputHz = 1'193'182ull;
inline constexpr Ticks UnitsPerPitTick = ClockRateHz / PitInputHz;  // 500,000
inline constexpr Ticks UnitsPerMicrosecond = ClockRateHz / 1'000'000ull;
inline constexpr Ticks UnitsPerMillisecond = ClockRateHz / 1'000ull;
static_assert(UnitsPerPitTick * PitInputHz == ClockRateHz);
static_assert(UnitsPerMicrosecond * 1'000'000ull == ClockRateHz);

inline constexpr Ticks seconds_to_ticks(double seconds) {
    return static_cast<Ticks>(seconds * static_cast<double>(ClockRateHz) + 0.5);
}
inline constexpr double ticks_to_seconds(Ticks ticks) {
    return static_cast<double>(ticks) / static_cast<double>(ClockRateHz);
}
inline constexpr uint64_t ticks_to_milliseconds(Ticks ticks) { return ticks / UnitsPerMillisecond; }

// A period of ClockRateHz * denominator / numerator units (a rate of numerator /
// denominator Hz). next() returns the length of the next period in whole units; the
// remainder is carried, so after N periods the total is exactly
// floor(N * ClockRateHz * denominator / numerator).
class RationalPeriod {
public:
    constexpr RationalPeriod() = default;
    constexpr RationalPeriod(uint64_t rate_numerator, uint64_t rate_denominator = 1)
        : numerator_(rate_numerator), denominator_(rate_denominator) {
        // units per period = ClockRateHz * denominator / numerator: the whole part and
        // the remainder that each period adds, worked out once.
        const unsigned __int128 units = static_cast<unsigned __int128>(ClockRateHz) * denominator_;
        whole_ = static_cast<Ticks>(units / numerator_);
        step_remainder_ = static_cast<uint64_t>(units % numerator_);
    }

    constexpr Ticks next() {
        // The carried remainder stays below the numerator; one more unit is due each
        // time it reaches it. (Written as a comparison so that no sum can overflow.)
        if (remainder_ >= numerator_ - step_remainder_) {
            remainder_ -= numerator_ - step_remainder_;
            return whole_ + 1;
        }
        remainder_ += step_remainder_;
        return whole_;
    }
    constexpr uint64_t rate_numerator() const { return numerator_; }
    constexpr uint64_t rate_denominator() const { return denominator_; }

private:
    uint64_t numerator_ = 1;
    uint64_t denominator_ = 1;
    Ticks whole_ = ClockRateHz;
    uint64_t step_remainder_ = 0;
    uint64_t remainder_ = 0;
};

}  // namespace machine
