/*
 * Delivers interrupts through the vector table and keeps the control register and segment state
 * that decides how far a flat access may reach. Software and hardware interrupts both run
 * call_vector with the interrupt flag clear, and put the flag back whether the handler returns or
 * throws. Segment loads follow the mode set by write_cr0: in protected mode they read descriptors
 * from the table recorded by load_gdtr, so that call must come first. flat_limit then works from
 * the cached limits.
 */
#include "machine/cpu.h"

#include <cstdio>

#include "machine/fault.h"
#include "machine/scheduler.h"

namespace machine {
namespace {

const char* segment_name(Segment segment) {
    switch (segment) {
        case Segment::ES: return "ES";
        case Segment::FS: return "FS";
        case Segment::GS: return "GS";
    }
    return "?";
}

// Descriptor access byte bits.
constexpr uint8_t AccessPresent = 0x80;
// Clear marks a system descriptor, such as a gate or a task state segment.
constexpr uint8_t AccessCodeOrData = 0x10;
constexpr uint8_t AccessCode = 0x08;
constexpr uint8_t AccessWritable = 0x02;
// Flags nibble (byte 6, high half).
constexpr uint8_t FlagGranularity4K = 0x80;

}  // namespace

Cpu::Cpu(Memory& memory, bool virtual_8086) : memory_(memory), virtual_8086_(virtual_8086) {}

// A program handler wins over a firmware one. Firmware needs the attached machine, so without it
// the vector counts as empty and faults.
void Cpu::call_vector(uint8_t number) {
    const InterruptVector entry = vectors_[number];
    if (entry.handler != nullptr) return entry.handler();
    if (entry.firmware != nullptr && machine_ != nullptr) return entry.firmware(*machine_);
    char text[96];
    std::snprintf(text, sizeof text, "interrupt through vector %02Xh, which has no handler", number);
    throw MachineFault(text);
}

void Cpu::request_window() {
    if (scheduler_) scheduler_->request_window();
}

void Cpu::software_interrupt(uint8_t number) {
    const bool saved = interrupt_flag_;
    interrupt_flag_ = false;
    try {
        call_vector(number);
    } catch (...) {
        // ProgramExit and RunStopped do not derive from std::exception, so only catch (...)
        // restores the flag for them too.
        set_interrupt_flag(saved);
        throw;
    }
    set_interrupt_flag(saved);
}

void Cpu::hardware_interrupt(uint8_t number) {
    const bool saved = interrupt_flag_;
    interrupt_flag_ = false;
    ++hardware_depth_;
    for (InterruptObserver* observer : observers_) observer->interrupt_entered(number);
    try {
        call_vector(number);
    } catch (...) {
        --hardware_depth_;
        set_interrupt_flag(saved);
        throw;
    }
    for (InterruptObserver* observer : observers_) observer->interrupt_returned(number);
    // The depth drops before the flag is restored, so the window is requested when
    // in_hardware_interrupt() is already false.
    --hardware_depth_;
    set_interrupt_flag(saved);
    // set_interrupt_flag asks only when the flag goes from clear to set; a handler that set it
    // itself would leave no request here.
    request_window();  // the next request may be delivered now
}

uint16_t Cpu::read_msw() const { return static_cast<uint16_t>(read_cr0()); }

// cr0_ starts at 0 and changes only here, so in virtual-8086 mode protected_mode() stays false and
// load_segment takes its real-mode path, although read_cr0 reports protection on.
void Cpu::write_cr0(uint32_t value) {
    if (virtual_8086_)
        throw MachineFault("write to control register 0 in virtual-8086 mode (privileged instruction)");
    cr0_ = value;
}

void Cpu::load_gdtr(uint32_t pointer_address) {
    gdt_limit_ = memory_.read16(pointer_address);
    gdt_base_ = memory_.read32(pointer_address + 2);
}

void Cpu::load_segment(Segment segment, uint16_t selector) {
    SegmentCache& cache = segments_[static_cast<int>(segment)];
    if (!protected_mode()) {
        // Real mode: only the base follows the selector; the hidden limit stays.
        cache.selector = selector;
        // Selector A000h gives base A0000h. A large limit loaded earlier in protected mode
        // survives this.
        cache.base = static_cast<uint32_t>(selector) << 4;
        return;
    }
    char text[192];
    // Dropping the low three bits leaves the byte offset of the descriptor: 0008h and 000Bh both
    // give 8.
    const uint32_t index_offset = selector & 0xFFF8u;
    if (selector & 0x4) {
        std::snprintf(text, sizeof text, "load of %s with selector %04Xh: no local descriptor table",
                      segment_name(segment), selector);
        throw MachineFault(text);
    }
    if (index_offset == 0) {
        // The null selector: allowed in ES/FS/GS, but nothing can be addressed through it.
        cache = SegmentCache{selector, 0, 0};
        return;
    }
    // The limit is the offset of the table's last byte, so all eight descriptor bytes must fit:
    // limit 000Fh admits selector 0008h (8 + 7 = 15) but not 0010h.
    if (index_offset + 7u > gdt_limit_) {
        std::snprintf(text, sizeof text,
                      "load of %s with selector %04Xh: beyond the descriptor table limit %04Xh",
                      segment_name(segment), selector, gdt_limit_);
        throw MachineFault(text);
    }
    const uint32_t at = gdt_base_ + index_offset;
    const uint8_t* d = memory_.view(at, 8);
    const uint8_t access = d[5];
    const char* problem = nullptr;
    if (!(access & AccessPresent))
        problem = "not present";
    else if (!(access & AccessCodeOrData) || (access & AccessCode))
        problem = "not a data segment";
    else if (!(access & AccessWritable))
        problem = "not writable";
    if (problem) {
        std::snprintf(text, sizeof text, "load of %s with selector %04Xh: descriptor at %08Xh is %s",
                      segment_name(segment), selector, static_cast<unsigned>(at), problem);
        throw MachineFault(text);
    }
    uint32_t limit = static_cast<uint32_t>(d[0] | d[1] << 8) | static_cast<uint32_t>(d[6] & 0x0F) << 16;
    // In 4 KB units the low 12 bits count as ones: FFFFFh becomes FFFFFFFFh, and 0 becomes FFFh.
    if (d[6] & FlagGranularity4K) limit = (limit << 12) | 0xFFFu;
    // The cache is written only after every check has passed, so a faulting load leaves the old
    // segment in place.
    cache.selector = selector;
    cache.base = static_cast<uint32_t>(d[2] | d[3] << 8 | d[4] << 16) | static_cast<uint32_t>(d[7]) << 24;
    cache.limit = limit;
}

// The smaller limit rules, so raising only one of ES and GS from FFFFh changes nothing; FS has no
// say.
uint32_t Cpu::flat_limit() const {
    const uint32_t es = segments_[static_cast<int>(Segment::ES)].limit;
    const uint32_t gs = segments_[static_cast<int>(Segment::GS)].limit;
    return es < gs ? es : gs;
}

}  // namespace machine
