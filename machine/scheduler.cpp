/*
 * Orders pending events in a heap and keeps their callbacks in reusable slots. Scheduling fills a
 * slot and pushes an entry; cancelling frees the slot at once but may leave its entry behind.
 * Stale entries are removed when they reach the front, which keeps the front's due time usable as
 * the next deadline.
 */
#include "machine/scheduler.h"

#include <algorithm>

namespace machine {

void Scheduler::move_clock_to(Ticks* now_cell, Ticks* window_cell) {
    const Ticks now = *now_;
    const Ticks window = *window_at_;
    now_ = now_cell;
    window_at_ = window_cell;
    *now_ = now;
    *window_at_ = window;
}

Scheduler::EventId Scheduler::schedule_at(Ticks due, Callback callback) {
    uint32_t slot;
    if (!free_slots_.empty()) {
        slot = free_slots_.back();
        free_slots_.pop_back();
    } else {
        slot = static_cast<uint32_t>(slots_.size());
        slots_.emplace_back();
    }
    Slot& s = slots_[slot];
    s.callback = std::move(callback);
    s.armed = true;
    // Entries and ids from the slot's earlier use no longer match after this.
    ++s.generation;
    heap_.push_back(Entry{due, next_sequence_++, slot, s.generation});
    std::push_heap(heap_.begin(), heap_.end(), Later{});
    // This only moves the mark earlier, so a requested window at 0 stays.
    if (due < *window_at_) *window_at_ = due;
    // The low half is slot + 1, so id 0 never names an event.
    return (static_cast<EventId>(s.generation) << 32) | (slot + 1u);
}

void Scheduler::cancel(EventId id) {
    const uint64_t number = id & 0xFFFFFFFFu;
    if (number == 0 || number > slots_.size()) return;
    const uint32_t slot = static_cast<uint32_t>(number - 1);
    Slot& s = slots_[slot];
    if (!s.armed || s.generation != static_cast<uint32_t>(id >> 32)) return;
    s.armed = false;
    s.callback = nullptr;
    free_slots_.push_back(slot);
    drop_stale_front();
}

void Scheduler::drop_stale_front() {
    while (!heap_.empty() && !live(heap_.front())) {
        std::pop_heap(heap_.begin(), heap_.end(), Later{});
        heap_.pop_back();
    }
}

// Runs the live events due at or before `until` (moving the clock to each one's due time
// first), or with `move_clock` false those due at or before the present.
void Scheduler::run_events(Ticks until, bool move_clock) {
    while (!heap_.empty() && heap_.front().due <= (move_clock ? until : *now_)) {
        const Entry entry = heap_.front();
        std::pop_heap(heap_.begin(), heap_.end(), Later{});
        heap_.pop_back();
        Slot& s = slots_[entry.slot];
        // The callback leaves its slot before it runs: it may schedule new events.
        Callback callback = std::move(s.callback);
        s.callback = nullptr;
        s.armed = false;
        free_slots_.push_back(entry.slot);
        // Done before the callback, which may ask for the next due time.
        drop_stale_front();
        if (move_clock && entry.due > *now_) *now_ = entry.due;
        callback(entry.due);
    }
}

void Scheduler::run_until(Ticks until) {
    run_events(until, true);
    if (until > *now_) *now_ = until;
    // A mark of 0 is an unanswered request; settling here would lose it.
    if (*window_at_ != 0) settle_window();
}

}  // namespace machine
