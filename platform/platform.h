// The services the program (host/, player/, engine/, output/) may call: ports, the
// processor's interrupt flag and mode registers, interrupt vectors, flat memory, DOS,
// the BIOS and the XMS driver. This header is freestanding: no library beyond the
// fixed-width integer types. The implementation behind it is the virtual PC
// (platform/platform.cpp on top of machine/); a real DOS build would put a second
// implementation here.
//
// Every call is an interrupt window: when the interrupt flag is set, pending hardware
// interrupts are delivered (their handlers run to completion) before the call returns.
// Every call also advances the virtual clock by the cost of the access it models.
#pragma once

#include <stdint.h>

namespace platform {

// ---- Ports ---------------------------------------------------------------------------
uint8_t in8(uint16_t port);
void out8(uint16_t port, uint8_t value);
uint16_t in16(uint16_t port);
void out16(uint16_t port, uint16_t value);

// ---- Processor -----------------------------------------------------------------------
// The interrupt flag. `save_flags_and_disable` is pushf/cli; `restore_flags` is popf.
void cli();
void sti();
bool interrupt_flag();
bool save_flags_and_disable();
void restore_flags(bool interrupt_flag_was_set);
// hlt: the processor stops until a hardware interrupt comes; that interrupt's handler
// runs before the call returns. The clock moves on to the interrupt meanwhile. Halting
// with the interrupt flag clear, or with nothing left that could interrupt, never ends
// and is a machine fault.
void halt();

// Machine status word (smsw) and control register 0 (mov eax, cr0 / mov cr0, eax).
uint16_t read_msw();
uint32_t read_cr0();
void write_cr0(uint32_t value);
inline constexpr uint32_t Cr0ProtectionEnable = 1u;

// lgdt: loads the global descriptor table register from the 6-byte table pointer
// (16-bit limit, 32-bit linear base) at segment:offset in conventional memory.
void load_gdtr(uint16_t segment, uint16_t offset);

// Loading a segment register. In protected mode the selector's descriptor is read from
// the descriptor table and fills the hidden base and limit (a bad descriptor is a
// machine fault); in real mode only the base changes (selector × 16) and the hidden
// limit stays what it was.
enum class Segment : uint8_t { ES, FS, GS };
void load_segment(Segment segment, uint16_t selector);

// The real-mode segment of the program's own data, and plain accesses through it
// (DS:offset, always inside the 64 KB segment). Data that the hardware must see
// (descriptor table, DMA buffer) lives here; see platform/program_memory.h.
uint16_t program_segment();
// Both are inline, defined below with the flat accesses: a plain RAM access when no
// interrupt window is due.
inline uint8_t data_read8(uint16_t offset);
inline void data_write8(uint16_t offset, uint8_t value);

// ---- Flat memory ---------------------------------------------------------------------
// 8-, 16- and 32-bit little-endian accesses at a 32-bit linear address through a zero
// segment (ES = 0 or GS = 0 with a 32-bit offset). The segment's limit applies: before
// the switch to flat addressing anything above 64 KB is a machine fault, afterwards
// anything outside the machine's RAM is.
//
// These are the program's hottest calls (the host copies a whole picture per pass), so
// the common case is inline: an access inside the limits that ends before the next
// interrupt window only moves the clock and the bytes. Everything else (a window is
// due, a limit is crossed, no machine is attached) goes to the out-of-line path.
namespace detail {
struct FlatPath {
    // The bound machine's clock and interrupt-window mark themselves: its scheduler keeps
    // them here while it is bound. As fields of this one object (not behind pointers)
    // they cannot alias the program's own variables, so the compiler may keep the whole
    // state in registers across a loop of accesses. Unbound, the window is 0 and every
    // access takes the slow path, which faults.
    uint64_t now = 0;
    uint64_t window_at = 0;  // the fast path is taken while now + cost < window_at
    uint8_t* ram = nullptr;
    uint64_t ram_cost = 0;
    uint64_t video_cost = 0;
    // One past the highest start address of an access of 1, 2 and 4 bytes (segment limit
    // and RAM); 0 when no such access fits.
    uint32_t end8 = 0;
    uint32_t end16 = 0;
    uint32_t end32 = 0;
};
extern FlatPath flat_path;
inline constexpr uint32_t VideoWindowStart = 0xA0000u;
inline constexpr uint32_t VideoWindowBytes = 0x20000u;
// The linear address of the program's data segment (program_segment() × 16).
inline constexpr uint32_t ProgramDataBase = 0x10000u;
// Where the RAM above the video window starts: every access there costs ram_cost.
inline constexpr uint32_t FastRamStart = VideoWindowStart + VideoWindowBytes;
inline uint64_t flat_cost(const FlatPath& p, uint32_t address) {
    return (address - VideoWindowStart) < VideoWindowBytes ? p.video_cost : p.ram_cost;
}
uint8_t flat_read8_slow(uint32_t address);
uint16_t flat_read16_slow(uint32_t address);
uint32_t flat_read32_slow(uint32_t address);
void flat_write8_slow(uint32_t address, uint8_t value);
void flat_write16_slow(uint32_t address, uint16_t value);
void flat_write32_slow(uint32_t address, uint32_t value);
uint8_t data_read8_slow(uint16_t offset);
void data_write8_slow(uint16_t offset, uint8_t value);
[[noreturn]] void flat_run_overrun();
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "flat memory is stored little-endian");
}  // namespace detail

namespace detail {
template <class T>
inline T flat_load(FlatPath& p, uint32_t address, uint32_t end, T (*slow)(uint32_t)) {
    const uint64_t t = p.now + flat_cost(p, address);
    if (address < end && t < p.window_at) {
        p.now = t;
        T value;
        __builtin_memcpy(&value, p.ram + address, sizeof value);
        return value;
    }
    return slow(address);
}
template <class T>
inline void flat_store(FlatPath& p, uint32_t address, T value, uint32_t end, void (*slow)(uint32_t, T)) {
    const uint64_t t = p.now + flat_cost(p, address);
    if (address < end && t < p.window_at) {
        p.now = t;
        __builtin_memcpy(p.ram + address, &value, sizeof value);
        return;
    }
    slow(address, value);
}
// The data segment always lies in RAM (the machine has at least 1 MB + 64 KB), so its
// fast path needs no limit check.
inline uint8_t data_load(FlatPath& p, uint16_t offset) {
    const uint64_t t = p.now + p.ram_cost;
    if (t < p.window_at) {
        p.now = t;
        return p.ram[ProgramDataBase + offset];
    }
    return data_read8_slow(offset);
}
inline void data_store(FlatPath& p, uint16_t offset, uint8_t value) {
    const uint64_t t = p.now + p.ram_cost;
    if (t < p.window_at) {
        p.now = t;
        p.ram[ProgramDataBase + offset] = value;
        return;
    }
    data_write8_slow(offset, value);
}
}  // namespace detail

inline uint8_t flat_read8(uint32_t a) { return detail::flat_load(detail::flat_path, a, detail::flat_path.end8, &detail::flat_read8_slow); }
inline uint16_t flat_read16(uint32_t a) { return detail::flat_load(detail::flat_path, a, detail::flat_path.end16, &detail::flat_read16_slow); }
inline uint32_t flat_read32(uint32_t a) { return detail::flat_load(detail::flat_path, a, detail::flat_path.end32, &detail::flat_read32_slow); }
inline void flat_write8(uint32_t a, uint8_t v) { detail::flat_store(detail::flat_path, a, v, detail::flat_path.end8, &detail::flat_write8_slow); }
inline void flat_write16(uint32_t a, uint16_t v) { detail::flat_store(detail::flat_path, a, v, detail::flat_path.end16, &detail::flat_write16_slow); }
inline void flat_write32(uint32_t a, uint32_t v) { detail::flat_store(detail::flat_path, a, v, detail::flat_path.end32, &detail::flat_write32_slow); }
inline uint8_t data_read8(uint16_t offset) { return detail::data_load(detail::flat_path, offset); }
inline void data_write8(uint16_t offset, uint8_t value) { detail::data_store(detail::flat_path, offset, value); }

// A short run of memory accesses whose number is known in advance, for a loop that
// makes many with nothing else in between (the software mixer, one output sample at a
// time). Opening a run for at most `accesses` accesses asks whether all of them, at the
// RAM's cost, end before the next interrupt window: granted() tells. Inside a granted
// run a read succeeds for an address of RAM above the video window and below the
// segment limit, and a data-segment write always does; each is the access the plain
// call of the same name makes, without its clock work. commit() then charges the run's
// accesses to the clock at once: the clock ends where the same plain calls would have
// left it, and no interrupt window fell among them (a run that made more accesses than
// it asked for is a machine fault there). A read the run cannot make returns false and
// does nothing: the code then drops the run uncommitted (nothing is charged, and reads
// change nothing) and makes the same accesses again through the plain calls, which
// check and fault as usual. Writes therefore come after the run's reads. Between
// opening a run and committing or dropping it no other platform call may be made.
class FlatRun {
public:
    explicit FlatRun(uint32_t accesses) {
        const detail::FlatPath& p = detail::flat_path;
        if (accesses != 0 && p.window_at > p.now && p.window_at - p.now > uint64_t{accesses} * p.ram_cost &&
            p.end8 > detail::FastRamStart) {
            ram_ = p.ram;
            span_ = p.end8 - detail::FastRamStart;
            accesses_ = accesses;
        }
    }
    FlatRun(const FlatRun&) = delete;
    FlatRun& operator=(const FlatRun&) = delete;

    bool granted() const { return ram_ != nullptr; }

    bool flat_read8(uint32_t address, uint8_t& value) {
        if (__builtin_expect(address - detail::FastRamStart >= span_, 0)) return false;
        ++used_;
        value = ram_[address];
        return true;
    }
    // Many reads inside one range: the bytes at [first, first + length) when the run can
    // read every one of them, else nullptr. The range is only checked; each read made
    // through the pointer is counted with charge(), as flat_read8 would count it.
    const uint8_t* span(uint32_t first, uint32_t length) const {
        const uint32_t offset = first - detail::FastRamStart;
        if (offset >= span_ || span_ - offset < length) return nullptr;
        return ram_ + first;
    }
    // Many writes inside the data segment: its bytes at [offset, offset + length) when
    // the run is granted and the range fits the segment, else nullptr; each write made
    // through the pointer is counted with charge().
    uint8_t* data_span(uint16_t offset, uint32_t length) const {
        if (ram_ == nullptr || length > 0x10000u - offset) return nullptr;
        return ram_ + detail::ProgramDataBase + offset;
    }
    void charge(uint32_t accesses) { used_ += accesses; }
    bool data_write8(uint16_t offset, uint8_t value) {
        if (__builtin_expect(ram_ == nullptr, 0)) return false;
        ++used_;
        ram_[detail::ProgramDataBase + offset] = value;
        return true;
    }
    void commit() {
        if (used_ > accesses_) detail::flat_run_overrun();
        detail::flat_path.now += uint64_t{used_} * detail::flat_path.ram_cost;
        used_ = 0;
    }

private:
    uint8_t* ram_ = nullptr;
    uint32_t span_ = 0;
    uint32_t used_ = 0;
    uint32_t accesses_ = 0;
};

// ---- Interrupts ----------------------------------------------------------------------
// An interrupt vector as the vector table holds it. Handlers are entered with the
// interrupt flag clear and must send their own end of interrupt where the hardware
// needs one; they run to completion before the interrupted code goes on.
using InterruptHandler = void (*)();
struct InterruptVector {
    InterruptHandler handler = nullptr;
    bool operator==(const InterruptVector&) const = default;
};

// int n: raises a software interrupt (the handler runs with the flag clear, the
// caller's flag is restored afterwards).
void raise_interrupt(uint8_t vector);

// ---- DOS (int 21h) -------------------------------------------------------------------
void dos_print_string(const char* dollar_terminated);  // function 09h
void dos_print_char(uint8_t character);                // function 02h
InterruptVector dos_get_vector(uint8_t vector);        // function 35h
void dos_set_vector(uint8_t vector, InterruptVector handler);  // function 25h
// Function 3Dh. Returns false (carry set) when the file cannot be opened.
bool dos_open(const char* path, uint8_t access_mode, uint16_t& handle);
// Function 3Fh: returns the number of bytes read (0 at the end of the file).
uint16_t dos_read(uint16_t handle, void* buffer, uint16_t count);
// Function 42h. Methods: 0 from the start, 1 from the current position, 2 from the end.
uint32_t dos_seek(uint16_t handle, uint8_t method, int32_t offset);
void dos_close(uint16_t handle);                       // function 3Eh
// Function 4Ch: ends the program with an exit code; does not return.
[[noreturn]] void dos_terminate(uint8_t exit_code);

// ---- BIOS ----------------------------------------------------------------------------
void bios_set_video_mode(uint8_t mode);                 // int 10h, AH = 00h
void bios_get_cursor(uint8_t& row, uint8_t& column);    // int 10h, AH = 03h, page 0
void bios_set_cursor(uint8_t row, uint8_t column);      // int 10h, AH = 02h, page 0
// int 16h, AH = 00h: waits for a key; high byte scan code, low byte character code.
uint16_t bios_wait_key();

// ---- DOS multiplex (int 2Fh) and XMS -------------------------------------------------
struct FarAddress {
    uint16_t segment = 0;
    uint16_t offset = 0;
};
// int 2Fh with AX = 4300h: returns AL (80h when an XMS driver is installed).
uint8_t multiplex_xms_installed();
// int 2Fh with AX = 4310h: the XMS driver's entry point (ES:BX).
FarAddress multiplex_xms_entry();
// A far call to the XMS driver: function in AH; the registers that the functions use.
struct XmsRegisters {
    uint16_t ax = 0;
    uint16_t bx = 0;
    uint16_t dx = 0;
};
void xms_call(FarAddress entry, XmsRegisters& registers);

}  // namespace platform
