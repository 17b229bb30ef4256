// The recording platform's calls (see platform_inline.h).
#include "platform/platform.h"

namespace platform {
namespace stub {
namespace {

Record g_records[RecordCapacity];
uint32_t g_count = 0;
uint32_t g_dropped = 0;
bool g_interrupt_flag = true;
uint32_t g_cr0 = 0;
InterruptVector g_vectors[256];

// Counts the characters before the end mark or the terminating zero, whichever comes first, so
// "UltraSound$" with '$' gives 10. Only this length goes into a record, not the text.
uint32_t text_length(const char* text, char end) {
    uint32_t n = 0;
    while (text[n] != end && text[n] != '\0') ++n;
    return n;
}

}  // namespace

uint8_t memory[MemoryBytes];

// Once the table is full the earliest calls are kept and later ones are only counted, so g_count
// stays a valid bound for reading g_records.
void record(Call call, uint32_t first, uint32_t second, uint32_t third, uint32_t fourth) {
    if (g_count < RecordCapacity)
        g_records[g_count++] = Record{call, first, second, third, fourth};
    else
        ++g_dropped;
}
const Record* records() { return g_records; }
uint32_t record_count() { return g_count; }
uint32_t dropped() { return g_dropped; }
// Old records are not erased, so entries from record_count() on are stale. Everything else returns
// to its initial value.
void reset() {
    g_count = 0;
    g_dropped = 0;
    g_interrupt_flag = true;
    g_cr0 = 0;
    for (InterruptVector& v : g_vectors) v = InterruptVector{};
    for (uint8_t& b : memory) b = 0;
}

}  // namespace stub

using stub::Call;
using stub::record;

uint8_t in8(uint16_t port) { return record(Call::In8, port), 0xFF; }  // nothing answers
void out8(uint16_t port, uint8_t value) { record(Call::Out8, port, value); }
uint16_t in16(uint16_t port) { return record(Call::In16, port), 0xFFFF; }
void out16(uint16_t port, uint16_t value) { record(Call::Out16, port, value); }

void cli() { record(Call::Cli), stub::g_interrupt_flag = false; }
void sti() { record(Call::Sti), stub::g_interrupt_flag = true; }
bool interrupt_flag() { return record(Call::InterruptFlag), stub::g_interrupt_flag; }
// Returns the previous state, so that restore_flags leaves interrupts off for a caller that
// already had them off.
bool save_flags_and_disable() {
    record(Call::SaveFlagsAndDisable);
    const bool was = stub::g_interrupt_flag;
    stub::g_interrupt_flag = false;
    return was;
}
void restore_flags(bool interrupt_flag_was_set) {
    record(Call::RestoreFlags, interrupt_flag_was_set);
    stub::g_interrupt_flag = interrupt_flag_was_set;
}
void halt() { record(Call::Halt); }

// The low half of the same g_cr0 that write_cr0 sets, so bit 0 reads alike through both calls.
uint16_t read_msw() { return record(Call::ReadMsw), static_cast<uint16_t>(stub::g_cr0); }
uint32_t read_cr0() { return record(Call::ReadCr0), stub::g_cr0; }
void write_cr0(uint32_t value) { record(Call::WriteCr0, value), stub::g_cr0 = value; }
void load_gdtr(uint16_t segment, uint16_t offset) { record(Call::LoadGdtr, segment, offset); }
void load_segment(Segment segment, uint16_t selector) {
    record(Call::LoadSegment, static_cast<uint32_t>(segment), selector);
}
// 0x10000 >> 4 is 0x1000; a caller's segment * 16 + offset therefore lands on the bytes that
// data_write8 stores.
uint16_t program_segment() { return record(Call::ProgramSegment), stub::DataSegmentBase >> 4; }

// One record for the whole move (destination, source, words, direction); the words move
// one after the other, as the processor moves them.
void flat_move32(uint32_t destination, uint32_t source, uint32_t words, MoveDirection direction) {
    record(Call::FlatMove32, destination, source, words, static_cast<uint32_t>(direction));
    for (uint32_t i = 0; i < words; ++i) {
        // Down starts at the last word: 3 words go at offsets 8, 4, 0. With overlapping blocks the
        // direction decides whether source words are read before being overwritten. With no words
        // the loop never evaluates words - 1.
        const uint32_t offset = 4 * (direction == MoveDirection::Down ? words - 1 - i : i);
        stub::store(destination + offset, stub::load<uint32_t>(source + offset));
    }
}

void raise_interrupt(uint8_t vector) {
    record(Call::RaiseInterrupt, vector);
    // The handler runs as a plain call whatever g_interrupt_flag holds, and the flag is not
    // changed around it. An empty vector does nothing beyond the record.
    if (stub::g_vectors[vector].handler) stub::g_vectors[vector].handler();
}

void dos_print_string(const char* text) { record(Call::DosPrintString, stub::text_length(text, '$')); }
void dos_print_char(uint8_t character) { record(Call::DosPrintChar, character); }
InterruptVector dos_get_vector(uint8_t vector) { return record(Call::DosGetVector, vector), stub::g_vectors[vector]; }
void dos_set_vector(uint8_t vector, InterruptVector handler) {
    record(Call::DosSetVector, vector);
    stub::g_vectors[vector] = handler;
}
// The handle argument is left as the caller had it.
bool dos_open(const char* path, uint8_t access_mode, uint16_t&) {
    record(Call::DosOpen, stub::text_length(path, '\0'), access_mode);
    return false;  // no files
}
// The buffer is untouched; a count of 0 reads as end of file.
uint16_t dos_read(uint16_t handle, void*, uint16_t count) { return record(Call::DosRead, handle, count), 0; }
uint32_t dos_seek(uint16_t handle, uint8_t method, int32_t) { return record(Call::DosSeek, handle, method), 0; }
void dos_close(uint16_t handle) { record(Call::DosClose, handle); }
void dos_terminate(uint8_t exit_code) {
    record(Call::DosTerminate, exit_code);
    __builtin_trap();  // nothing to return to
}

void bios_set_video_mode(uint8_t mode) { record(Call::BiosSetVideoMode, mode); }
void bios_get_cursor(uint8_t& row, uint8_t& column) {
    record(Call::BiosGetCursor);
    row = 0;
    column = 0;
}
void bios_set_cursor(uint8_t row, uint8_t column) { record(Call::BiosSetCursor, row, column); }
// Scan code 1Ch above character 0Dh. The setup dialog thus accepts its first choice at once:
// device 1, then port 0x220, with no IRQ question.
uint16_t bios_wait_key() { return record(Call::BiosWaitKey), 0x1C0D; }  // Enter

// Anything but 0x80 makes reserve_module_block return StatusNoXms before it asks for the entry
// point.
uint8_t multiplex_xms_installed() { return record(Call::MultiplexXmsInstalled), 0; }  // no driver
FarAddress multiplex_xms_entry() { return record(Call::MultiplexXmsEntry), FarAddress{}; }
void xms_call(FarAddress, XmsRegisters& registers) {
    // The function number must be recorded before ax is overwritten with 0, which callers
    // comparing with 1 take as failure.
    record(Call::XmsCall, registers.ax);
    registers.ax = 0;
}

}  // namespace platform
