// The platform calls on the virtual PC: each charges the cost of what it models and is
// an interrupt window (see platform_inline.h).
#include "platform/platform.h"

#include <cstdio>
#include <type_traits>

#include "machine/bios.h"
#include "machine/cpu.h"
#include "machine/dos.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/vga.h"
#include "machine/xms.h"
#include "platform/emulated/binding.h"

namespace platform {
namespace emulated {
namespace {
// Carries the program's port, processor, memory, DOS, BIOS and XMS calls to the one bound machine.
// bind sets g_machine and emulated::bound_view together; the inline memory calls work on that view
// and land in the slow functions here when an access fails their checks. The usual call has three
// steps in fixed order: begin_call with a cost, the work on a device or the processor, then
// interrupt_window. run_program wraps the program's entry in a binding and turns the ProgramExit
// thrown by dos_terminate into a return value.
machine::FlatView unbound_view;  // window_at 0: every access is due
}  // namespace
// Points at a real object from the start, so the inline calls read it without a null test. It
// points into the bound machine, which therefore has to outlive its binding.
machine::FlatView* bound_view = &unbound_view;
}  // namespace emulated

namespace {

machine::Machine* g_machine = nullptr;

// The bound machine; the unbound case (a fault) out of line.
inline machine::Machine& m() {
    if (__builtin_expect(g_machine != nullptr, 1)) return *g_machine;
    return bound_machine();
}
const machine::CostModel& costs() { return m().costs(); }

// Counted in 16-byte paragraphs: 0x1000 * 16 = 0x10000. The inline data calls use ProgramDataBase
// and the slow ones this constant, so the assert below keeps both on the same bytes.
constexpr uint32_t ProgramSegment = 0x1000;
static_assert(ProgramSegment * 16u == emulated::ProgramDataBase);

// Both pointers are copied here and in to_machine, so a vector read with dos_get_vector and handed
// back to dos_set_vector still names the same firmware routine.
InterruptVector to_platform(const machine::InterruptVector& v) { return InterruptVector{v.handler, v.firmware}; }
machine::InterruptVector to_machine(const InterruptVector& v) { return machine::InterruptVector{v.handler, v.firmware}; }

[[noreturn]] void limit_fault(uint32_t address, uint32_t size, uint32_t limit) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "flat access of %u bytes at linear address 0x%08X is beyond the segment limit 0x%X",
                  static_cast<unsigned>(size), static_cast<unsigned>(address), static_cast<unsigned>(limit));
    throw machine::MachineFault(text);
}

// One platform call as the machine sees it: the clock moves by its cost and the events
// that fell due run, the call's work is done on the machine, then the interrupt window.
// Returns what the work returns.
template <class Work>
auto windowed(machine::Ticks cost, Work work) {
    machine::Machine& machine = m();
    machine.begin_call(cost);
    if constexpr (std::is_void_v<std::invoke_result_t<Work, machine::Machine&>>) {
        work(machine);
        machine.interrupt_window();
    } else {
        const auto value = work(machine);
        machine.interrupt_window();
        return value;
    }
}
// A DOS, BIOS or XMS service.
template <class Work>
auto service(Work work) {
    return windowed(costs().service_call, work);
}
// The slow path of a flat access of `size` bytes: full cost, events, the limit check and
// the RAM's own check in the access, then the interrupt window. The cost is that of
// where the A20 gate sends the access.
template <class Work>
auto flat_access(uint32_t address, uint32_t size, Work work) {
    return windowed(m().flat_view().cost_at(m().a20().route(address)), [&](machine::Machine& machine) {
        const uint32_t limit = machine.cpu().flat_limit();
        if (address > limit || limit - address < size - 1) limit_fault(address, size, limit);
        return work(machine);
    });
}

}  // namespace

// ---- Binding ----------------------------------------------------------------------------
void bind(machine::Machine* machine) {
    g_machine = machine;
    // Changes together with g_machine; otherwise inline accesses would use one machine's RAM and
    // slow ones another's.
    emulated::bound_view = machine ? &machine->flat_view() : &emulated::unbound_view;
}

machine::Machine* current_machine() { return g_machine; }

machine::Machine& bound_machine() {
    if (!g_machine) throw machine::MachineFault("a platform call with no machine attached");
    return *g_machine;
}

int run_program(machine::Machine& machine, const std::function<void()>& entry) {
    // The destructor puts the previous binding back on a normal return and when an exception
    // passes through, so runs can nest.
    ScopedBinding binding(machine);
    try {
        entry();
    } catch (const machine::ProgramExit& exit) {
        // dos_terminate(3) arrives here as a ProgramExit and gives 3.
        return exit.exit_code;
    }
    return 0;
}

// ---- Ports -----------------------------------------------------------------------------
uint8_t in8(uint16_t port) { return m().port_in8(port); }
// The port calls add no begin_call or interrupt_window here; the machine's port functions take the
// access whole.
void out8(uint16_t port, uint8_t value) { m().port_out8(port, value); }
uint16_t in16(uint16_t port) { return m().port_in16(port); }
void out16(uint16_t port, uint16_t value) { m().port_out16(port, value); }

// ---- Processor -------------------------------------------------------------------------
namespace {

// Sets the processor's interrupt flag as given, with a window for what became due
// meanwhile; returns what the flag was.
bool set_interrupt_flag(bool set) {
    return windowed(costs().other_call, [set](machine::Machine& machine) {
        const bool was = machine.cpu().interrupt_flag();
        machine.cpu().set_interrupt_flag(set);
        return was;
    });
}

}  // namespace

void cli() { set_interrupt_flag(false); }
void sti() { set_interrupt_flag(true); }
bool interrupt_flag() {
    machine::Machine& machine = m();
    machine.charge(costs().other_call);
    return machine.cpu().interrupt_flag();
}
// Pairs with restore_flags and nests: when interrupts are already off, the inner save returns
// false and its restore leaves them off.
bool save_flags_and_disable() { return set_interrupt_flag(false); }
void restore_flags(bool interrupt_flag_was_set) { set_interrupt_flag(interrupt_flag_was_set); }

void halt() {
    machine::Machine& machine = m();
    machine.begin_call(costs().other_call);
    // No interrupt_window follows here; what happens after the charge is up to the machine's halt.
    machine.halt();
}

uint16_t read_msw() {
    machine::Machine& machine = m();
    machine.charge(costs().other_call);
    return machine.cpu().read_msw();
}
uint32_t read_cr0() {
    machine::Machine& machine = m();
    machine.charge(costs().other_call);
    return machine.cpu().read_cr0();
}
void write_cr0(uint32_t value) {
    windowed(costs().other_call, [&](machine::Machine& machine) { machine.cpu().write_cr0(value); });
}
void load_gdtr(uint16_t segment, uint16_t offset) {
    windowed(costs().other_call, [&](machine::Machine& machine) {
        machine.cpu().load_gdtr(static_cast<uint32_t>(segment) * 16u + offset);
    });
}
void load_segment(Segment segment, uint16_t selector) {
    windowed(costs().other_call, [&](machine::Machine& machine) {
        machine.cpu().load_segment(static_cast<machine::Segment>(segment), selector);
        machine.refresh_flat_view();
    });
}

uint16_t program_segment() { return ProgramSegment; }

// ---- Flat memory (slow paths) ------------------------------------------------------------
namespace emulated {
uint8_t data_read8_slow(uint16_t offset) {
    return windowed(costs().ram_access,
                    [&](machine::Machine& machine) { return machine.memory().read8(ProgramDataBase + offset); });
}
void data_write8_slow(uint16_t offset, uint8_t value) {
    windowed(costs().ram_access,
             [&](machine::Machine& machine) { machine.memory().write8(ProgramDataBase + offset, value); });
}
}  // namespace emulated

namespace emulated {
namespace {
// A flat access's bytes as the A20 gate routes them: with the gate open, where they are;
// closed, each byte with address bit 20 cleared (an access may straddle the wrap).
template <class T>
T load(machine::Machine& machine, uint32_t address) {
    machine::Memory& memory = machine.memory();
    const machine::A20Gate& gate = machine.a20();
    if (gate.open()) {
        if constexpr (sizeof(T) == 1) return memory.read8(address);
        else if constexpr (sizeof(T) == 2) return memory.read16(address);
        else return memory.read32(address);
    }
    T value = 0;
    for (uint32_t i = 0; i < sizeof(T); ++i) value = T(value | T(memory.read8(gate.route(address + i))) << (8 * i));
    return value;
}
template <class T>
void store(machine::Machine& machine, uint32_t address, T value) {
    machine::Memory& memory = machine.memory();
    const machine::A20Gate& gate = machine.a20();
    if (gate.open()) {
        if constexpr (sizeof(T) == 1) memory.write8(address, value);
        else if constexpr (sizeof(T) == 2) memory.write16(address, value);
        else memory.write32(address, value);
        return;
    }
    for (uint32_t i = 0; i < sizeof(T); ++i) memory.write8(gate.route(address + i), uint8_t(value >> (8 * i)));
}
template <class T>
T flat_load_slow(uint32_t address) {
    return flat_access(address, sizeof(T), [&](machine::Machine& machine) { return load<T>(machine, address); });
}
template <class T>
void flat_store_slow(uint32_t address, T value) {
    flat_access(address, sizeof(T), [&](machine::Machine& machine) { store<T>(machine, address, value); });
}
}  // namespace

uint8_t flat_read8_slow(uint32_t address) { return flat_load_slow<uint8_t>(address); }
uint16_t flat_read16_slow(uint32_t address) { return flat_load_slow<uint16_t>(address); }
uint32_t flat_read32_slow(uint32_t address) { return flat_load_slow<uint32_t>(address); }
void flat_write8_slow(uint32_t address, uint8_t value) { flat_store_slow(address, value); }
void flat_write16_slow(uint32_t address, uint16_t value) { flat_store_slow(address, value); }
void flat_write32_slow(uint32_t address, uint32_t value) { flat_store_slow(address, value); }
}  // namespace emulated

// ---- Flat memory: the block move ----------------------------------------------------------
namespace {

// The cost of each 32-bit access in the block of `words` words at `address` when all of
// them take the inline path's limits and cost the same; 0 words or none otherwise (past
// the segment limit or RAM, around the top of the address space, or in and out of the
// video window).
struct BlockCost {
    bool uniform = false;
    machine::Ticks per_access = 0;
};
BlockCost block_cost(const machine::FlatView& v, uint32_t address, uint32_t words) {
    if (words == 0 || address >= v.end32 || (v.end32 - 1 - address) / 4 < words - 1) return {};
    const uint32_t last = address + 4 * (words - 1);
    auto region = [](uint32_t a) {
        if (a < machine::FlatView::VideoWindowStart) return 0;
        return a - machine::FlatView::VideoWindowStart < machine::FlatView::VideoWindowBytes ? 1 : 2;
    };
    if (region(address) != region(last)) return {};
    return BlockCost{true, v.cost_at(address)};
}

// Moves `words` words in RAM in the order the processor moves them. Where the blocks
// overlap so that a word is read after a write reached it, word by word as it would.
void move_in_ram(uint8_t* ram, uint32_t destination, uint32_t source, uint32_t words, bool down) {
    const uint32_t bytes = 4 * words;
    const bool apart = destination + bytes <= source || source + bytes <= destination;
    if (apart || (down ? destination > source : destination < source) || destination == source) {
        __builtin_memmove(ram + destination, ram + source, bytes);
        return;
    }
    for (uint32_t i = 0; i < words; ++i) {
        const uint32_t offset = 4 * (down ? words - 1 - i : i);
        __builtin_memcpy(ram + destination + offset, ram + source + offset, 4);
    }
}

}  // namespace

// The words whose read and write both end before the next window mark move at once, with
// the clock moved by their cost; the first word that reaches the mark (or a limit) goes
// through the word accesses' own path, where the events run and interrupts come exactly
// as between the words of a loop of reads and writes.
void flat_move32(uint32_t destination, uint32_t source, uint32_t words, MoveDirection direction) {
    const bool down = direction == MoveDirection::Down;
    while (words > 0) {
        machine::FlatView& v = *emulated::bound_view;
        const BlockCost read = block_cost(v, source, words);
        const BlockCost write = block_cost(v, destination, words);
        uint32_t run = 0;
        const machine::Ticks per_word = read.per_access + write.per_access;
        if (read.uniform && write.uniform && v.now < v.window_at) {
            const uint64_t fit = per_word == 0 ? words : (v.window_at - v.now - 1) / per_word;
            run = fit < words ? static_cast<uint32_t>(fit) : words;
        }
        // The lowest word of what moves now: the run, or the one word.
        const uint32_t count = run > 0 ? run : 1;
        const uint32_t offset = down ? 4 * (words - count) : 0;
        if (run > 0) {
            move_in_ram(v.ram, destination + offset, source + offset, run, down);
            v.now += run * per_word;
        } else {
            flat_write32(destination + offset, flat_read32(source + offset));
        }
        words -= count;
        if (!down) {
            source += 4 * count;
            destination += 4 * count;
        }
    }
}

// ---- Interrupts --------------------------------------------------------------------------
void raise_interrupt(uint8_t vector) {
    machine::Machine& machine = m();
    // The call goes whole to the machine; no cost or window is added here.
    machine.software_interrupt(vector);
}

// ---- DOS -----------------------------------------------------------------------------------
void dos_print_string(const char* dollar_terminated) {
    service([&](machine::Machine& machine) { machine.dos().print_string(dollar_terminated); });
}
void dos_print_char(uint8_t character) {
    service([&](machine::Machine& machine) { machine.dos().print_char(character); });
}
InterruptVector dos_get_vector(uint8_t vector) {
    return service([&](machine::Machine& machine) { return to_platform(machine.cpu().vector(vector)); });
}
void dos_set_vector(uint8_t vector, InterruptVector handler) {
    service([&](machine::Machine& machine) { machine.cpu().set_vector(vector, to_machine(handler)); });
}
bool dos_open(const char* path, uint8_t access_mode, uint16_t& handle) {
    return service([&](machine::Machine& machine) { return machine.dos().open(path, access_mode, handle); });
}
uint16_t dos_read(uint16_t handle, void* buffer, uint16_t count) {
    return service([&](machine::Machine& machine) { return machine.dos().read(handle, buffer, count); });
}
uint32_t dos_seek(uint16_t handle, uint8_t method, int32_t offset) {
    return service([&](machine::Machine& machine) {
        // A failed seek is not examined by callers; it leaves the position and returns 0.
        return machine.dos().seek(handle, method, offset).value_or(0);
    });
}
void dos_close(uint16_t handle) {
    service([&](machine::Machine& machine) { machine.dos().close(handle); });
}
void dos_terminate(uint8_t exit_code) {
    m().begin_call(costs().service_call);
    throw machine::ProgramExit{exit_code};
}

// ---- BIOS -----------------------------------------------------------------------------------
void bios_set_video_mode(uint8_t mode) {
    service([&](machine::Machine& machine) { machine.bios().set_video_mode(mode); });
}
void bios_get_cursor(uint8_t& row, uint8_t& column) {
    service([&](machine::Machine& machine) {
        row = machine.vga().state().cursor_row;
        column = machine.vga().state().cursor_column;
    });
}
void bios_set_cursor(uint8_t row, uint8_t column) {
    service([&](machine::Machine& machine) { machine.vga().set_cursor(row, column); });
}
uint16_t bios_wait_key() {
    return service([&](machine::Machine& machine) { return machine.bios().wait_key(); });
}

// ---- Multiplex and XMS -------------------------------------------------------------------------
uint8_t multiplex_xms_installed() {
    machine::Machine& machine = m();
    machine.charge(costs().service_call);
    return machine.xms().multiplex_installed();
}
FarAddress multiplex_xms_entry() {
    machine::Machine& machine = m();
    machine.charge(costs().service_call);
    // Without a driver the call leaves ES:BX as they were; the program never asks then.
    if (machine.xms().multiplex_installed() != 0x80) return FarAddress{};
    const machine::FarAddress entry = machine.xms().entry();
    return FarAddress{entry.segment, entry.offset};
}
void xms_call(FarAddress entry, XmsRegisters& registers) {
    service([&](machine::Machine& machine) {
        machine::XmsRegisters r{registers.ax, registers.bx, registers.dx};
        machine.xms().call(machine::FarAddress{entry.segment, entry.offset}, r);
        registers = XmsRegisters{r.ax, r.bx, r.dx};
    });
}

}  // namespace platform
