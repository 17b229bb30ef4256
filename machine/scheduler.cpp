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
    const EventId id = next_id_++;
    heap_.push_back(Entry{due, next_sequence_++, id});
    std::push_heap(heap_.begin(), heap_.end(), later);
    callbacks_.emplace_back(id, std::move(callback));
    if (due < *window_at_) *window_at_ = due;
    return id;
}

void Scheduler::cancel(EventId id) {
    auto it = std::find_if(callbacks_.begin(), callbacks_.end(), [id](const auto& c) { return c.first == id; });
    if (it != callbacks_.end()) callbacks_.erase(it);
    auto h = std::find_if(heap_.begin(), heap_.end(), [id](const Entry& e) { return e.id == id; });
    if (h != heap_.end()) {
        heap_.erase(h);
        std::make_heap(heap_.begin(), heap_.end(), later);
    }
}

bool Scheduler::pop_due(Ticks limit, Entry& out) {
    if (heap_.empty() || heap_.front().due > limit) return false;
    std::pop_heap(heap_.begin(), heap_.end(), later);
    out = heap_.back();
    heap_.pop_back();
    return true;
}

void Scheduler::run_due() {
    Entry entry{};
    while (pop_due(*now_, entry)) {
        auto it = std::find_if(callbacks_.begin(), callbacks_.end(),
                               [&](const auto& c) { return c.first == entry.id; });
        if (it == callbacks_.end()) continue;
        Callback callback = std::move(it->second);
        callbacks_.erase(it);
        callback(entry.due);
    }
    if (*window_at_ != 0) settle_window();
}

void Scheduler::run_until(Ticks until) {
    Entry entry{};
    while (pop_due(until, entry)) {
        if (entry.due > *now_) *now_ = entry.due;
        auto it = std::find_if(callbacks_.begin(), callbacks_.end(),
                               [&](const auto& c) { return c.first == entry.id; });
        if (it == callbacks_.end()) continue;
        Callback callback = std::move(it->second);
        callbacks_.erase(it);
        callback(entry.due);
    }
    if (until > *now_) *now_ = until;
    if (*window_at_ != 0) settle_window();
}

}  // namespace machine
