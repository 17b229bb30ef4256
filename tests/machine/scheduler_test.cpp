#include "machine/clock.h"
#include "machine/scheduler.h"

#include <gtest/gtest.h>

#include <vector>

namespace machine {
namespace {

TEST(Scheduler, RunsEventsInDueOrderAndTiesInSchedulingOrder) {
    Scheduler s;
    std::vector<int> order;
    s.schedule_at(30, [&](Ticks) { order.push_back(3); });
    s.schedule_at(10, [&](Ticks) { order.push_back(1); });
    s.schedule_at(10, [&](Ticks) { order.push_back(2); });
    const auto cancelled = s.schedule_at(20, [&](Ticks) { order.push_back(99); });
    s.cancel(cancelled);
    s.run_until(25);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(s.now(), 25u);
    s.run_until(30);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(Scheduler, PeriodicEventReArmedFromItsDueTimeDoesNotDrift) {
    Scheduler s;
    int fired = 0;
    std::function<void(Ticks)> tick = [&](Ticks due) {
        ++fired;
        s.schedule_at(due + 1193 * UnitsPerPitTick, tick);
    };
    s.schedule_at(1193 * UnitsPerPitTick, tick);
    // The foreground overshoots every deadline; the events still fall on the grid.
    while (s.now() < ClockRateHz) {
        s.advance(UnitsPerMicrosecond * 7);
        s.run_due();
    }
    EXPECT_EQ(fired, static_cast<int>(ClockRateHz / (1193 * UnitsPerPitTick)));
}

// Events live in reused slots: an old id (of an event that ran or was cancelled) never
// cancels the newer event in its slot, and cancelled events no longer count for
// next_due however many there are.
TEST(Scheduler, OldIdsNeverReachNewerEventsAndCancelledOnesDoNotCount) {
    Scheduler s;
    std::vector<int> order;
    const auto a = s.schedule_at(10, [&](Ticks) { order.push_back(1); });
    EXPECT_NE(a, 0u);
    s.run_until(10);
    const auto b = s.schedule_at(20, [&](Ticks) { order.push_back(2); });
    s.cancel(a);  // ran already
    const auto c = s.schedule_at(30, [&](Ticks) { order.push_back(99); });
    s.cancel(c);
    s.cancel(c);
    const auto d = s.schedule_at(30, [&](Ticks) { order.push_back(3); });
    s.cancel(c);
    s.cancel(0);
    EXPECT_NE(b, d);
    for (Ticks i = 0; i < 1000; ++i) s.cancel(s.schedule_at(25 + i, [&](Ticks) { order.push_back(98); }));
    EXPECT_EQ(s.next_due(), 20u);
    s.run_until(20);
    EXPECT_EQ(s.next_due(), 30u);
    // An event scheduled from a callback for a time already reached runs in the same pass.
    s.schedule_at(30, [&](Ticks) {
        order.push_back(4);
        s.schedule_at(30, [&](Ticks) { order.push_back(5); });
    });
    s.run_until(2000);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(s.next_due(), Scheduler::Never);
}

TEST(RationalPeriod, CarriesTheRemainderExactly) {
    // The GF1 at 14 voices: 617,400 / 14 = 44,100 Hz exactly.
    RationalPeriod gus(617'400, 14);
    Ticks total = 0;
    for (int i = 0; i < 44'100; ++i) total += gus.next();
    EXPECT_EQ(total, ClockRateHz);
    // VGA refresh, 70.086 Hz = 70086 / 1000: after 70086 frames exactly 1000 s.
    RationalPeriod vga(70'086, 1'000);
    total = 0;
    for (int i = 0; i < 70'086; ++i) total += vga.next();
    EXPECT_EQ(total, 1000 * ClockRateHz);
    // The GF1 at 32 voices, 19,293.75 Hz: the periods are 30,921,464 or 30,921,465 units
    // (596,591,000,000 × 32 / 617,400 = 30,921,464.2...), and after every N of them the
    // total is floor(N × 596,591,000,000 × 32 / 617,400).
    RationalPeriod gus32(617'400, 32);
    total = 0;
    for (uint64_t n = 1; n <= 100'000; ++n) {
        const Ticks period = gus32.next();
        ASSERT_TRUE(period == 30'921'464 || period == 30'921'465) << n;
        total += period;
        ASSERT_EQ(total, static_cast<Ticks>(static_cast<unsigned __int128>(n) * ClockRateHz * 32 / 617'400)) << n;
    }
}

}  // namespace
}  // namespace machine
