// The services the program (host/, playhost/, player/, engine/, output/) calls: ports, the
// processor's interrupt flag and mode registers, descriptor and segment loads,
// interrupt vectors, flat memory, DOS, the BIOS and the XMS driver. Freestanding: no
// library beyond the fixed-width integer types.
//
// Each platform supplies the implementation in its own folder, which the build puts on
// the include path: platform_inline.h there defines what is declared inline below and
// the representation of InterruptVector; the rest is in the folder's sources.
//
// While the interrupt flag is set, a hardware interrupt's handler may run between any
// two of these calls.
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
// runs before the call returns.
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
// the descriptor table and fills the hidden base and limit; in real mode only the base
// changes (selector × 16) and the hidden limit stays what it was.
enum class Segment : uint8_t { ES, FS, GS };
void load_segment(Segment segment, uint16_t selector);

// The real-mode segment of the program's own data, and plain accesses through it
// (DS:offset, always inside the 64 KB segment). Data that the hardware must see
// (descriptor table, DMA buffer) lives here; see platform/program_memory.h.
uint16_t program_segment();
inline uint8_t data_read8(uint16_t offset);
inline void data_write8(uint16_t offset, uint8_t value);

// ---- Flat memory ---------------------------------------------------------------------
// 8-, 16- and 32-bit little-endian accesses at a 32-bit linear address through a zero
// segment (ES = 0 or GS = 0 with a 32-bit offset). The segment's limit applies: before
// the switch to flat addressing only the first 64 KB can be reached.
inline uint8_t flat_read8(uint32_t address);
inline uint16_t flat_read16(uint32_t address);
inline uint32_t flat_read32(uint32_t address);
inline void flat_write8(uint32_t address, uint8_t value);
inline void flat_write16(uint32_t address, uint16_t value);
inline void flat_write32(uint32_t address, uint32_t value);
// rep movsd with 32-bit addresses, both through zero segments: moves `words` 32-bit words
// from the block at linear address `source` to the block at `destination` (each given by
// its lowest address), one word after the other. Up (direction flag clear) moves the
// lowest word first; Down (flag set) the highest first. Each word is the read and the
// write that flat_read32 and flat_write32 make, and an interrupt may come between two
// words: its handler sees the words moved so far.
enum class MoveDirection : uint8_t { Up, Down };
void flat_move32(uint32_t destination, uint32_t source, uint32_t words, MoveDirection direction);

// ---- Interrupts ----------------------------------------------------------------------
// An interrupt handler of the program. Handlers are entered with the interrupt flag
// clear and send their own end of interrupt where the hardware needs one.
using InterruptHandler = void (*)();
// A vector as the vector table holds it: copyable and comparable with ==. A vector of
// the program's own handler is written InterruptVector{&handler}.
struct InterruptVector;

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

#include <platform_inline.h>
