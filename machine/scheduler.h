// One event queue on the virtual clock. Devices schedule events at absolute due times;
// a periodic device re-arms from the due time it was called with, never from now(), so
// it does not drift when the foreground overshoots a deadline.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "machine/clock.h"

namespace machine {

class Scheduler {
public:
    using EventId = uint64_t;
    using Callback = std::function<void(Ticks due)>;
    static constexpr Ticks Never = std::numeric_limits<Ticks>::max();

    Scheduler() = default;
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    Ticks now() const { return *now_; }
    // Moves the clock forward without running events (the cost of foreground work);
    // events that fall due meanwhile run at the next run_due().
    void advance(Ticks units) { *now_ += units; }

    // The interrupt window mark: the earliest time at which foreground work must stop
    // for the machine (an event falls due, or something asked for attention). It is
    // never later than next_due(); request_window() pulls it to 0 until settle_window()
    // puts it back at next_due(). Inline memory accesses read and move these two cells.
    Ticks window_at() const { return *window_at_; }
    void request_window() { *window_at_ = 0; }
    void settle_window() { *window_at_ = next_due(); }
    // Where the clock and the window mark are kept: in the scheduler, or in the
    // machine's FlatView, next to what inline memory accesses need. Moving them keeps
    // their values.
    void move_clock_to(Ticks* now_cell, Ticks* window_cell);

    EventId schedule_at(Ticks due, Callback callback);
    EventId schedule_in(Ticks delay, Callback callback) { return schedule_at(now() + delay, std::move(callback)); }
    // Cancelling an event that has run or was cancelled is harmless.
    void cancel(EventId id);

    Ticks next_due() const { return heap_.empty() ? Never : heap_.front().due; }
    // Runs, in due order (ties in the order they were scheduled), every event due at or
    // before now(). The clock is not moved back: a callback sees now() >= its due time.
    void run_due() {
        if (!heap_.empty() && heap_.front().due <= *now_) run_events(*now_, false);
        if (*window_at_ != 0) settle_window();
    }
    // Moves the clock to `until` (if later), running every event due on the way at its
    // own time.
    void run_until(Ticks until);

private:
    // An event lives in a slot, reused once the event has run or was cancelled; its id
    // is the slot's number and the slot's generation at scheduling time, so that an old
    // id never reaches a newer event. A cancelled event's heap entry stays where it is
    // and is dropped when it comes to the front.
    struct Slot {
        Callback callback;
        uint32_t generation = 0;
        bool armed = false;
    };
    struct Entry {
        Ticks due;
        uint64_t sequence;
        uint32_t slot;
        uint32_t generation;
    };
    struct Later {
        bool operator()(const Entry& a, const Entry& b) const {
            return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
        }
    };
    bool live(const Entry& e) const { return slots_[e.slot].armed && slots_[e.slot].generation == e.generation; }
    void drop_stale_front();
    void run_events(Ticks until, bool move_clock);

    Ticks own_now_ = 0;
    Ticks own_window_at_ = Never;
    Ticks* now_ = &own_now_;
    Ticks* window_at_ = &own_window_at_;
    uint64_t next_sequence_ = 0;
    std::vector<Entry> heap_;  // front: the earliest live event (stale entries only behind it)
    std::vector<Slot> slots_;
    std::vector<uint32_t> free_slots_;
};

}  // namespace machine
