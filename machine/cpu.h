// The processor as the program sees it: the interrupt flag, the vector table, control
// register 0 and the machine status word, the global descriptor table register and the
// hidden base and limit of the extra segment registers ES, FS and GS.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "machine/interrupt_vector.h"
#include "machine/memory.h"

namespace machine {

// Watches hardware interrupts from outside the machine (a front end's timeline): told
// just before the handler on a vector is entered and just after it returns. It may read
// program and machine state; it must change nothing. Several may watch at once; each is
// told in the order they were added.
class InterruptObserver {
public:
    virtual ~InterruptObserver() = default;
    virtual void interrupt_entered(uint8_t vector) = 0;
    virtual void interrupt_returned(uint8_t vector) = 0;
};

struct SegmentCache {
    uint16_t selector = 0;
    uint32_t base = 0;
    uint32_t limit = 0xFFFF;  // real-mode limit at reset
};

class Scheduler;
class Machine;

// The segment registers whose hidden base and limit the machine models.
enum class Segment : uint8_t { ES, FS, GS };
inline constexpr uint32_t Cr0ProtectionEnable = 1u;

class Cpu {
public:
    Cpu(Memory& memory, bool virtual_8086);

    // The scheduler whose interrupt window this processor opens: whenever interrupts
    // become deliverable (the flag is set, a hardware handler returns) it asks for a
    // window, so that the next platform call delivers what waits.
    void attach_scheduler(Scheduler* scheduler) { scheduler_ = scheduler; }
    // The machine that firmware handlers on the vector table are given.
    void attach_machine(Machine* machine) { machine_ = machine; }

    // ---- Interrupt flag
    bool interrupt_flag() const { return interrupt_flag_; }
    void set_interrupt_flag(bool set) {
        if (set && !interrupt_flag_) request_window();
        interrupt_flag_ = set;
    }
    // True while a hardware interrupt handler runs; handlers never overlap.
    bool in_hardware_interrupt() const { return hardware_depth_ > 0; }

    // ---- Vector table
    InterruptVector vector(uint8_t number) const { return vectors_[number]; }
    void set_vector(uint8_t number, InterruptVector handler) { vectors_[number] = handler; }
    // Calls the handler on `number` with the interrupt flag clear and restores the flag
    // afterwards. An empty vector is a machine fault.
    void software_interrupt(uint8_t number);
    void hardware_interrupt(uint8_t number);
    void add_interrupt_observer(InterruptObserver* observer) { observers_.push_back(observer); }
    void remove_interrupt_observer(InterruptObserver* observer) { std::erase(observers_, observer); }

    // ---- Mode control
    bool virtual_8086() const { return virtual_8086_; }
    uint16_t read_msw() const;
    uint32_t read_cr0() const { return cr0_ | (virtual_8086_ ? Cr0ProtectionEnable : 0u); }
    void write_cr0(uint32_t value);
    bool protected_mode() const { return (cr0_ & Cr0ProtectionEnable) != 0; }
    // lgdt from the 6-byte pointer at this linear address.
    void load_gdtr(uint32_t pointer_address);
    uint32_t gdt_base() const { return gdt_base_; }
    uint16_t gdt_limit() const { return gdt_limit_; }
    void load_segment(Segment segment, uint16_t selector);
    const SegmentCache& segment(Segment segment) const {
        return segments_[static_cast<int>(segment)];
    }
    // The limit that flat accesses (through ES = 0 or GS = 0) are checked against.
    uint32_t flat_limit() const;

private:
    void call_vector(uint8_t number);

    Memory& memory_;
    bool virtual_8086_;
    bool interrupt_flag_ = true;
    int hardware_depth_ = 0;
    Scheduler* scheduler_ = nullptr;
    Machine* machine_ = nullptr;
    void request_window();
    std::vector<InterruptObserver*> observers_;
    std::array<InterruptVector, 256> vectors_{};
    uint32_t cr0_ = 0;
    uint32_t gdt_base_ = 0;
    uint16_t gdt_limit_ = 0xFFFF;
    std::array<SegmentCache, 3> segments_{};
};

}  // namespace machine
