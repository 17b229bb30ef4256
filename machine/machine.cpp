#include "machine/machine.h"

#include "machine/bios.h"
#include "machine/cpu.h"
#include "machine/dos.h"
#include "machine/keyboard.h"
#include "machine/pic.h"
#include "machine/pit.h"
#include "machine/vga.h"
#include "machine/xms.h"

namespace machine {
namespace {

CostModel scale(const CostModel& costs, uint32_t speed_percent) {
    if (speed_percent == 0) speed_percent = 1;
    auto s = [speed_percent](Ticks cost) { return cost * 100 / speed_percent; };
    return CostModel{s(costs.port_access), s(costs.ram_access), s(costs.video_memory_access),
                     s(costs.service_call), s(costs.other_call)};
}

}  // namespace

Machine::Machine(const MachineOptions& options)
    : options_(options),
      scaled_costs_(scale(options.costs, options.cpu_speed_percent)),
      memory_(options.ram_bytes) {
    if (options_.ram_bytes < 0x110000)
        throw MachineFault("the machine needs at least 1 MB + 64 KB of RAM");
    cpu_ = std::make_unique<Cpu>(memory_, options_.virtual_8086);
    scheduler_.move_clock_to(&flat_view_.now, &flat_view_.window_at);
    cpu_->attach_scheduler(&scheduler_);
    cpu_->attach_machine(this);
    pic_ = std::make_unique<Pic>(bus_, scheduler_);
    pit_ = std::make_unique<Pit>(bus_, scheduler_, *pic_);
    keyboard_ = std::make_unique<Keyboard>(bus_, scheduler_, *pic_);
    vga_ = std::make_unique<Vga>(bus_, scheduler_, memory_, video_sink_);
    bios_ = std::make_unique<Bios>(*this);
    dos_ = std::make_unique<Dos>(*this, options_.dos_root);
    xms_ = std::make_unique<Xms>(memory_, a20_, options_.xms);
    a20_.on_change([this] { refresh_flat_view(); });
    install_sound_devices(*this);
    refresh_flat_view();
}

void Machine::refresh_flat_view() {
    // One past the highest start address of a `size`-byte access that ends at or below
    // `last_byte` (0: none fits).
    auto end_of_starts = [](uint32_t last_byte, uint32_t size) {
        return last_byte >= size - 1 ? last_byte - (size - 1) + 1 : 0;
    };
    FlatView& v = flat_view_;
    v.ram = memory_.view(0, 1);
    v.ram_cost = scaled_costs_.ram_access;
    v.video_cost = scaled_costs_.video_memory_access;
    const uint32_t ram_last = memory_.size() - 1;
    const uint32_t limit = cpu_->flat_limit();
    uint32_t last = limit < ram_last ? limit : ram_last;
    // With the A20 gate closed every access that reaches 1 MB takes the slow path, which
    // routes it through the gate.
    if (!a20_.open() && last >= A20Gate::Line) last = A20Gate::Line - 1;
    v.end8 = end_of_starts(last, 1);
    v.end16 = end_of_starts(last, 2);
    v.end32 = end_of_starts(last, 4);
    v.read_span8 = v.end8 > FlatView::FastReadStart ? v.end8 - FlatView::FastReadStart : 0;
}

void Machine::software_interrupt(uint8_t vector) {
    begin_call(scaled_costs_.other_call);
    cpu_->software_interrupt(vector);
    interrupt_window();
}

Machine::~Machine() {
    // Sound devices go first: they may hold events and ports of the core board.
    devices_.clear();
}

void Machine::charge(Ticks cost) {
    begin_call(cost);
    interrupt_window();
}

void Machine::deliver_interrupts() {
    scheduler_.run_due();
    while (cpu_->interrupt_flag() && !cpu_->in_hardware_interrupt()) {
        const int irq = pic_->acknowledge();
        if (irq < 0) break;
        // The handler runs with interrupts held off: only an event (or a new request,
        // which pulls the mark in again) can make its work stop, so the mark goes back
        // to the next event and the handler's accesses take the fast path.
        scheduler_.settle_window();
        cpu_->hardware_interrupt(static_cast<uint8_t>(pic_->vector_base() + irq));
        scheduler_.run_due();
    }
    scheduler_.settle_window();
}

void Machine::idle() {
    // hlt wakes at once when an interrupt is already waiting.
    if (cpu_->interrupt_flag() && !cpu_->in_hardware_interrupt() && pic_->pending() >= 0) {
        interrupt_window();
        return;
    }
    const Ticks due = scheduler_.next_due();
    if (due == Scheduler::Never) throw MachineFault("the processor halts and no event will ever wake it");
    if (due > scheduler_.now()) scheduler_.run_until(due);
    interrupt_window();
}

void Machine::halt() {
    if (!cpu_->interrupt_flag() || cpu_->in_hardware_interrupt())
        throw MachineFault("the processor halts with interrupts disabled: nothing will wake it");
    while (pic_->pending() < 0) {
        const Ticks due = scheduler_.next_due();
        if (due == Scheduler::Never) throw MachineFault("the processor halts and no event will ever wake it");
        if (due > scheduler_.now())
            scheduler_.run_until(due);
        else
            scheduler_.run_due();
    }
    interrupt_window();
}

void Machine::run_until(Ticks until) {
    while (scheduler_.next_due() <= until) {
        const Ticks due = scheduler_.next_due();
        if (due > scheduler_.now()) scheduler_.run_until(due);
        interrupt_window();
    }
    if (until > scheduler_.now()) scheduler_.run_until(until);
    interrupt_window();
}

}  // namespace machine
