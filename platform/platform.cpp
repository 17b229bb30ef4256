// The platform calls on the virtual PC: each charges the cost of what it models and is
// an interrupt window.
#include "platform/platform.h"

#include <cstdio>

#include "machine/bios.h"
#include "machine/cpu.h"
#include "machine/dos.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/vga.h"
#include "machine/xms.h"
#include "platform/binding.h"

namespace platform {
namespace detail {
// Carries the program's calls to the bound machine and keeps flat_path, the state for direct
// memory access, in step with it. bind moves the scheduler's clock cells into flat_path, so while
// a machine is bound there is one clock and no copy to reconcile. refresh_flat_path fills in the
// RAM pointer, costs and address ends, and load_segment runs it again because the ends derive from
// the flat limit. The usual call charges through begin_call, does its work, then opens
// interrupt_window; dos_terminate instead leaves by throwing ProgramExit.
FlatPath flat_path;
}  // namespace detail

namespace {

// The machine has to stay alive while it is bound, as the next bind still calls its scheduler.
machine::Machine* g_machine = nullptr;

// Throws when nothing is bound, so callers use the reference without a test.
machine::Machine& m() { return bound_machine(); }
const machine::CostModel& costs() { return m().costs(); }

// In 16-byte paragraphs, so the data segment starts at linear 0x10000. The assert ties it to the
// base address in detail, which must name the same bytes.
constexpr uint32_t ProgramSegment = 0x1000;
static_assert(ProgramSegment * 16u == detail::ProgramDataBase);

// One past the highest start address of a `size`-byte access that ends at or below
// `last_byte` (0: none fits).
uint32_t end_of_starts(uint32_t last_byte, uint32_t size) { return last_byte >= size - 1 ? last_byte - (size - 1) + 1 : 0; }

[[noreturn]] void limit_fault(uint32_t address, uint32_t size, uint32_t limit) {
    char text[160];
    // The size argument makes snprintf cut a long message instead of running past text.
    std::snprintf(text, sizeof text,
                  "flat access of %u bytes at linear address 0x%08X is beyond the segment limit 0x%X",
                  static_cast<unsigned>(size), static_cast<unsigned>(address), static_cast<unsigned>(limit));
    throw machine::MachineFault(text);
}

// The slow path of a flat access: full cost, events, limit and RAM checks, then the
// interrupt window.
void flat_begin(uint32_t address, uint32_t size) {
    machine::Machine& machine = m();
    // Comes before the limit is read, so the test uses the limit in force once due events have
    // run, and a faulting access has already been charged.
    machine.begin_call(detail::flat_cost(detail::flat_path, address));
    const uint32_t limit = machine.cpu().flat_limit();
    // With limit 0xFFFFF, a 2-byte access at 0xFFFFE leaves 1 and passes; at 0xFFFFF it leaves 0
    // and faults. Without the first test, address 0x100000 would wrap the difference to 0xFFFFFFFF
    // and pass.
    if (address > limit || limit - address < size - 1) limit_fault(address, size, limit);
}

}  // namespace

// ---- Binding ----------------------------------------------------------------------------
void bind(machine::Machine* machine) {
    // The clock cells go back to the scheduler of the machine that was bound, and into
    // the fast-path state for the new one.
    if (g_machine) g_machine->scheduler().move_clock_home();
    // Set after the old machine has its clock cells back, and before refresh_flat_path, which
    // reads g_machine and returns at once when it is null.
    g_machine = machine;
    if (!machine) {
        // Must follow move_clock_home: clearing the state first would wipe the old machine's time
        // while its clock still lived here.
        detail::flat_path = detail::FlatPath{};
        return;
    }
    // From here the scheduler keeps its time in flat_path itself. Binding the same machine again
    // moves the cells home and out once more.
    machine->scheduler().move_clock_to(&detail::flat_path.now, &detail::flat_path.window_at);
    refresh_flat_path();
}

machine::Machine* current_machine() { return g_machine; }

machine::Machine& bound_machine() {
    if (!g_machine) throw machine::MachineFault("a platform call with no machine attached");
    return *g_machine;
}

void refresh_flat_path() {
    // Makes the call harmless while unbound. The clock cells, now and window_at, are left alone
    // here, so a refresh in the middle of a run does not disturb time.
    if (!g_machine) return;
    machine::Machine& machine = *g_machine;
    detail::FlatPath& p = detail::flat_path;
    // Taken at address 0, so the pointer is the base to which linear addresses are added.
    p.ram = machine.memory().view(0, 1);
    p.ram_cost = machine.costs().ram_access;
    p.video_cost = machine.costs().video_memory_access;
    const uint32_t ram_last = machine.memory().size() - 1;
    const uint32_t limit = machine.cpu().flat_limit();
    // The nearer of the segment limit and the last RAM byte bounds direct accesses.
    const uint32_t last = limit < ram_last ? limit : ram_last;
    // The ends are exclusive and count start addresses, not bytes. With last 0xFFFF, end8 is
    // 0x10000, end16 0xFFFF and end32 0xFFFD, so the highest 4-byte access starts at 0xFFFC.
    p.end8 = end_of_starts(last, 1);
    p.end16 = end_of_starts(last, 2);
    p.end32 = end_of_starts(last, 4);
}

// ---- Ports -----------------------------------------------------------------------------
uint8_t in8(uint16_t port) {
    machine::Machine& machine = m();
    machine.begin_call(costs().port_access);
    // Read after the time is charged and events have run, so the device answers for that moment;
    // the value is held while handlers run in the window.
    const uint8_t value = machine.bus().read8(port);
    machine.interrupt_window();
    return value;
}
void out8(uint16_t port, uint8_t value) {
    machine::Machine& machine = m();
    machine.begin_call(costs().port_access);
    // The device gets the value before the window, so an interrupt it causes can be delivered
    // before out8 returns.
    machine.bus().write8(port, value);
    machine.interrupt_window();
}
uint16_t in16(uint16_t port) {
    machine::Machine& machine = m();
    machine.begin_call(costs().port_access);
    // One 16-bit bus access at one charge, not two calls of in8.
    const uint16_t value = machine.bus().read16(port);
    machine.interrupt_window();
    return value;
}
void out16(uint16_t port, uint16_t value) {
    machine::Machine& machine = m();
    machine.begin_call(costs().port_access);
    machine.bus().write16(port, value);
    machine.interrupt_window();
}

// ---- Processor -------------------------------------------------------------------------
void cli() {
    machine::Machine& machine = m();
    machine.begin_call(costs().other_call);
    machine.cpu().set_interrupt_flag(false);
    // The flag is already clear, so hardware interrupts stay pending through this window.
    machine.interrupt_window();
}
void sti() {
    machine::Machine& machine = m();
    machine.begin_call(costs().other_call);
    machine.cpu().set_interrupt_flag(true);
    // The flag is already set, so interrupts held back since cli can be delivered before sti
    // returns.
    machine.interrupt_window();
}
bool interrupt_flag() {
    machine::Machine& machine = m();
    machine.charge(costs().other_call);
    return machine.cpu().interrupt_flag();
}
bool save_flags_and_disable() {
    machine::Machine& machine = m();
    machine.begin_call(costs().other_call);
    // Has to be read before the next line clears it; the caller hands it to restore_flags later.
    const bool was = machine.cpu().interrupt_flag();
    machine.cpu().set_interrupt_flag(false);
    machine.interrupt_window();
    return was;
}
void restore_flags(bool interrupt_flag_was_set) {
    machine::Machine& machine = m();
    machine.begin_call(costs().other_call);
    // Writes the flag either way: true acts like sti, false like cli. A nested save and restore
    // therefore leaves interrupts off when the outer code had them off.
    machine.cpu().set_interrupt_flag(interrupt_flag_was_set);
    machine.interrupt_window();
}

void halt() {
    machine::Machine& machine = m();
    machine.begin_call(costs().other_call);
    // The machine's halt takes over after the charge; no interrupt_window call follows here.
    machine.halt();
}

uint16_t read_msw() {
    machine::Machine& machine = m();
    // Status reads use charge alone, as interrupt_flag and read_cr0 do, not the begin_call and
    // interrupt_window pair.
    machine.charge(costs().other_call);
    return machine.cpu().read_msw();
}
uint32_t read_cr0() {
    machine::Machine& machine = m();
    machine.charge(costs().other_call);
    return machine.cpu().read_cr0();
}
void write_cr0(uint32_t value) {
    machine::Machine& machine = m();
    machine.begin_call(costs().other_call);
    // In place before the window, so handlers run there see the new value.
    machine.cpu().write_cr0(value);
    machine.interrupt_window();
}
void load_gdtr(uint16_t segment, uint16_t offset) {
    machine::Machine& machine = m();
    machine.begin_call(costs().other_call);
    // Segment times 16 plus offset: 0x1234:0x0010 gives 0x12350. The 32-bit sum keeps carries
    // above bit 19.
    machine.cpu().load_gdtr(static_cast<uint32_t>(segment) * 16u + offset);
    machine.interrupt_window();
}
void load_segment(Segment segment, uint16_t selector) {
    machine::Machine& machine = m();
    machine.begin_call(costs().other_call);
    machine.cpu().load_segment(segment, selector);
    // A load can change the flat limit, from which the ends are computed. Refreshing after the
    // load and before the window keeps handlers from using old ends.
    refresh_flat_path();
    machine.interrupt_window();
}

// A paragraph number for segment arithmetic, not a linear address.
uint16_t program_segment() { return ProgramSegment; }

// ---- Flat memory (slow paths) ------------------------------------------------------------
namespace detail {
uint8_t data_read8_slow(uint16_t offset) {
    machine::Machine& machine = m();
    machine.begin_call(costs().ram_access);
    // The highest offset, 0xFFFF, gives 0x1FFFF, so the access stays within the segment's 64 KB
    // and takes no flat limit test.
    const uint8_t value = machine.memory().read8(ProgramSegment * 16u + offset);
    machine.interrupt_window();
    return value;
}
void data_write8_slow(uint16_t offset, uint8_t value) {
    machine::Machine& machine = m();
    machine.begin_call(costs().ram_access);
    machine.memory().write8(ProgramSegment * 16u + offset, value);
    machine.interrupt_window();
}
}  // namespace detail

namespace detail {
uint8_t flat_read8_slow(uint32_t address) {
    flat_begin(address, 1);
    // flat_begin has already thrown if no machine is bound, so g_machine is used directly.
    const uint8_t value = g_machine->memory().read8(address);
    g_machine->interrupt_window();
    return value;
}
uint16_t flat_read16_slow(uint32_t address) {
    flat_begin(address, 2);
    const uint16_t value = g_machine->memory().read16(address);
    // Opened after the read, so the result does not depend on what a handler does to these bytes.
    g_machine->interrupt_window();
    return value;
}
uint32_t flat_read32_slow(uint32_t address) {
    flat_begin(address, 4);
    const uint32_t value = g_machine->memory().read32(address);
    g_machine->interrupt_window();
    return value;
}
void flat_write8_slow(uint32_t address, uint8_t value) {
    flat_begin(address, 1);
    g_machine->memory().write8(address, value);
    g_machine->interrupt_window();
}
void flat_write16_slow(uint32_t address, uint16_t value) {
    flat_begin(address, 2);
    // Reached after the limit test has passed; an access that breaks the limit throws in
    // flat_begin and changes no memory.
    g_machine->memory().write16(address, value);
    g_machine->interrupt_window();
}
void flat_run_overrun() {
    // Does nothing but throw: no time is charged and no machine is needed.
    throw machine::MachineFault("a run of memory accesses made more accesses than it was granted");
}
void flat_write32_slow(uint32_t address, uint32_t value) {
    flat_begin(address, 4);
    // The full value is written before the window, so a handler there finds all four bytes
    // updated.
    g_machine->memory().write32(address, value);
    g_machine->interrupt_window();
}
}  // namespace detail

// ---- Interrupts --------------------------------------------------------------------------
void raise_interrupt(uint8_t vector) {
    machine::Machine& machine = m();
    machine.begin_call(costs().other_call);
    // Runs between the charge and the window, so hardware interrupts still pending afterwards get
    // their turn before the call returns.
    machine.cpu().software_interrupt(vector);
    machine.interrupt_window();
}

// ---- DOS -----------------------------------------------------------------------------------
void dos_print_string(const char* dollar_terminated) {
    machine::Machine& machine = m();
    machine.begin_call(costs().service_call);
    machine.dos().print_string(dollar_terminated);
    machine.interrupt_window();
}
void dos_print_char(uint8_t character) {
    machine::Machine& machine = m();
    machine.begin_call(costs().service_call);
    machine.dos().print_char(character);
    machine.interrupt_window();
}
InterruptVector dos_get_vector(uint8_t vector) {
    machine::Machine& machine = m();
    machine.begin_call(costs().service_call);
    // Copied before the window, so a handler that installs another vector there does not change
    // the result.
    const InterruptVector value = machine.cpu().vector(vector);
    machine.interrupt_window();
    return value;
}
void dos_set_vector(uint8_t vector, InterruptVector handler) {
    machine::Machine& machine = m();
    machine.begin_call(costs().service_call);
    // Takes effect before the window, so an interrupt delivered there already goes through the new
    // entry.
    machine.cpu().set_vector(vector, handler);
    machine.interrupt_window();
}
bool dos_open(const char* path, uint8_t access_mode, uint16_t& handle) {
    machine::Machine& machine = m();
    machine.begin_call(costs().service_call);
    // On false, handle has been given no value by this function, so test the result before using
    // it.
    const bool opened = machine.dos().open(path, access_mode, handle);
    machine.interrupt_window();
    return opened;
}
uint16_t dos_read(uint16_t handle, void* buffer, uint16_t count) {
    machine::Machine& machine = m();
    machine.begin_call(costs().service_call);
    // The data goes to a host buffer, outside the flat limit tests; the caller provides room for
    // count bytes. got may differ from count, so use the result.
    const uint16_t got = machine.dos().read(handle, buffer, count);
    machine.interrupt_window();
    return got;
}
uint32_t dos_seek(uint16_t handle, uint8_t method, int32_t offset) {
    machine::Machine& machine = m();
    machine.begin_call(costs().service_call);
    // A failed seek is not examined by callers; it leaves the position and returns 0.
    const uint32_t position = machine.dos().seek(handle, method, offset).value_or(0);
    machine.interrupt_window();
    // Since 0 is also a valid position, the result alone does not reveal a failed seek.
    return position;
}
void dos_close(uint16_t handle) {
    machine::Machine& machine = m();
    machine.begin_call(costs().service_call);
    machine.dos().close(handle);
    machine.interrupt_window();
}
void dos_terminate(uint8_t exit_code) {
    m().begin_call(costs().service_call);
    // Control does not come back to the caller, and there is no closing window. Cleanup in the
    // program's frames runs as the exception unwinds them.
    throw machine::ProgramExit{exit_code};
}

// ---- BIOS -----------------------------------------------------------------------------------
void bios_set_video_mode(uint8_t mode) {
    machine::Machine& machine = m();
    machine.begin_call(costs().service_call);
    machine.bios().set_video_mode(mode);
    machine.interrupt_window();
}
void bios_get_cursor(uint8_t& row, uint8_t& column) {
    machine::Machine& machine = m();
    machine.begin_call(costs().service_call);
    row = machine.vga().state().cursor_row;
    // Both outputs are filled before the window, so a handler that moves the cursor there cannot
    // split the pair.
    column = machine.vga().state().cursor_column;
    machine.interrupt_window();
}
void bios_set_cursor(uint8_t row, uint8_t column) {
    machine::Machine& machine = m();
    machine.begin_call(costs().service_call);
    machine.vga().set_cursor(row, column);
    machine.interrupt_window();
}
uint16_t bios_wait_key() {
    machine::Machine& machine = m();
    machine.begin_call(costs().service_call);
    // The key is held in a local while the window runs, so later keystrokes do not affect it.
    const uint16_t key = machine.bios().wait_key();
    machine.interrupt_window();
    return key;
}

// ---- Multiplex and XMS -------------------------------------------------------------------------
uint8_t multiplex_xms_installed() {
    machine::Machine& machine = m();
    machine.charge(costs().service_call);
    // The value 0x80 is what multiplex_xms_entry accepts as an installed driver; otherwise it
    // returns an empty FarAddress.
    return machine.xms().multiplex_installed();
}
FarAddress multiplex_xms_entry() {
    machine::Machine& machine = m();
    machine.charge(costs().service_call);
    // Without a driver the call leaves ES:BX as they were; the program never asks then.
    return machine.xms().multiplex_installed() == 0x80 ? machine.xms().entry() : FarAddress{};
}
void xms_call(FarAddress entry, XmsRegisters& registers) {
    machine::Machine& machine = m();
    machine.begin_call(costs().service_call);
    // registers goes in by reference, so the driver's results reach the caller's struct without a
    // copy back, ahead of the window.
    machine.xms().call(entry, registers);
    machine.interrupt_window();
}

}  // namespace platform
