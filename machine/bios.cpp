/*
 * Plays the part of a PC's BIOS for an emulated machine, keeping its keyboard and clock state in
 * the BIOS data area of emulated memory. A scan code enters through the handler on vector 09h, is
 * translated with the current shift flags and lands in a ring buffer, from which the key wait
 * takes it out. The timer handler counts the time of day and then raises int 1Ch. Mode setting and
 * teletype output are handed to the VGA. Memory and processor must be usable before construction,
 * which writes the starting flags, an empty buffer and the default vectors.
 */
#include "machine/bios.h"

#include "machine/cpu.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/vga.h"

namespace machine {
namespace {

void default_timer_handler(Machine& machine) { machine.bios().timer_interrupt(); }
void default_keyboard_handler(Machine& machine) { machine.bios().keyboard_interrupt(); }
// Gives int 1Ch something to land on until a program puts its own handler there.
void default_user_tick_handler(Machine&) {}

// Scan code set 1 to characters, US layout: without and with shift. 0 = no character.
struct KeyChars {
    uint8_t normal;
    uint8_t shifted;
};
constexpr KeyChars key_chars(uint8_t scan) {
    // Indexed by scan code, 0x00 to 0x39. The literal is split after the Esc character because a
    // hex escape would otherwise swallow the digits that follow it.
    constexpr const char* normal = "\0\x1b" "1234567890-=\x08\x09qwertyuiop[]\x0d\0asdfghjkl;'`\0\\zxcvbnm,./\0*\0 ";
    constexpr const char* shifted = "\0\x1b!@#$%^&*()_+\x08\0QWERTYUIOP{}\x0d\0ASDFGHJKL:\"~\0|ZXCVBNM<>?\0*\0 ";
    if (scan > 0x39) return {0, 0};
    return {static_cast<uint8_t>(normal[scan]), static_cast<uint8_t>(shifted[scan])};
}
// The keypad 47h-53h with Num Lock on.
constexpr char KeypadDigits[] = "789-456+1230.";

// The three letter rows, Q to P, A to L and Z to M. Only these keys obey Caps Lock and form
// control characters.
bool is_letter_scan(uint8_t scan) {
    return (scan >= 0x10 && scan <= 0x19) || (scan >= 0x1E && scan <= 0x26) || (scan >= 0x2C && scan <= 0x32);
}

}  // namespace

Bios::Bios(Machine& machine) : machine_(machine) {
    Memory& memory = machine_.memory();
    memory.write8(BdaShiftFlags, ShiftNumLock);  // Num Lock on at boot
    // Head and tail hold offsets from segment 0x40 (0x1E, not 0x41E); equal values mean an empty
    // buffer.
    memory.write16(BdaKeyBufferHead, static_cast<uint16_t>(BdaKeyBufferStart - 0x400));
    memory.write16(BdaKeyBufferTail, static_cast<uint16_t>(BdaKeyBufferStart - 0x400));
    install_default_vectors();
}

void Bios::install_default_vectors() {
    Cpu& cpu = machine_.cpu();
    cpu.set_vector(0x08, {nullptr, &default_timer_handler});
    cpu.set_vector(0x09, {nullptr, &default_keyboard_handler});
    cpu.set_vector(0x1C, {nullptr, &default_user_tick_handler});
}

void Bios::set_video_mode(uint8_t mode) { machine_.vga().set_mode(mode); }

void Bios::teletype(uint8_t byte) {
    if (ConsoleSink* sink = machine_.console_sink()) sink->console_byte(byte);
    machine_.vga().teletype(byte);
}

bool Bios::key_available() const {
    const Memory& memory = machine_.memory();
    return memory.read16(BdaKeyBufferHead) != memory.read16(BdaKeyBufferTail);
}

bool Bios::push_key(uint16_t key) {
    Memory& memory = machine_.memory();
    const uint16_t tail = memory.read16(BdaKeyBufferTail);
    uint16_t next = static_cast<uint16_t>(tail + 2);
    // Wraps from offset 0x3E back to 0x1E. Since equal pointers mean empty, one of the 16 slots
    // stays unused and the buffer holds at most 15 keys.
    if (next >= BdaKeyBufferEnd - 0x400) next = static_cast<uint16_t>(BdaKeyBufferStart - 0x400);
    if (next == memory.read16(BdaKeyBufferHead)) return false;  // full: the key is lost
    memory.write16(0x400u + tail, key);
    memory.write16(BdaKeyBufferTail, next);
    return true;
}

// Call only when key_available() is true: there is no empty check, and popping an empty buffer
// would move the head past the tail and make stale words look like keys.
uint16_t Bios::pop_key() {
    Memory& memory = machine_.memory();
    const uint16_t head = memory.read16(BdaKeyBufferHead);
    const uint16_t key = memory.read16(0x400u + head);
    uint16_t next = static_cast<uint16_t>(head + 2);
    if (next >= BdaKeyBufferEnd - 0x400) next = static_cast<uint16_t>(BdaKeyBufferStart - 0x400);
    memory.write16(BdaKeyBufferHead, next);
    return key;
}

uint32_t Bios::time_of_day() const { return machine_.memory().read32(BdaTimeOfDay); }

uint16_t Bios::wait_key() {
    Keyboard& keyboard = machine_.keyboard();
    Cpu& cpu = machine_.cpu();
    const bool saved_flag = cpu.interrupt_flag();
    cpu.set_interrupt_flag(true);  // the BIOS waits with interrupts enabled
    machine_.scheduler().request_window();
    machine_.interrupt_window();
    while (!key_available()) {
        if (!keyboard.input_pending()) {
            keyboard.wait_for_key();
            // The hook may have run the machine on: a key can already be in the buffer.
            if (key_available()) break;
        }
        // A byte that sits unread in the latch for over a second counts as a key that will never
        // arrive, so the wait ends in a fault rather than looping forever.
        const bool stuck = keyboard.latch_full() &&
                           machine_.now() - keyboard.latch_loaded_at() > ClockRateHz;  // unread for 1 s
        if (!keyboard.input_pending() || stuck) {
            cpu.set_interrupt_flag(saved_flag);
            throw MachineFault("the program waits for a key and none will come");
        }
        machine_.idle();
    }
    // The caller's interrupt flag is put back before the key is taken and the observer runs; the
    // fault path restores it too.
    cpu.set_interrupt_flag(saved_flag);
    const uint16_t key = pop_key();
    if (key_read_observer_) key_read_observer_(key);
    return key;
}

void Bios::timer_interrupt() {
    Memory& memory = machine_.memory();
    uint32_t count = memory.read32(BdaTimeOfDay) + 1;
    // The count runs from 0 to 0x1800AF; the tick that would reach 0x1800B0 stores 0 and sets the
    // midnight flag.
    if (count >= TicksPerDay) {
        count = 0;
        memory.write8(BdaMidnightFlag, 1);
    }
    memory.write32(BdaTimeOfDay, count);
    // The new count is already stored, so a 1Ch hook sees it. The hook runs before the
    // end-of-interrupt command below.
    machine_.software_interrupt(0x1C);
    machine_.port_out8(0x20, 0x20);
}

void Bios::keyboard_interrupt() {
    const uint8_t code = machine_.port_in8(Keyboard::DataPort);
    translate(code);
    // Acknowledge: pulse bit 7 of port B.
    const uint8_t port_b = machine_.port_in8(Keyboard::PortB);
    machine_.port_out8(Keyboard::PortB, port_b | Keyboard::PortBAcknowledge);
    // Writing back the value read ends the pulse and leaves the port's other bits as they were.
    machine_.port_out8(Keyboard::PortB, port_b);
    machine_.port_out8(0x20, 0x20);
}

void Bios::translate(uint8_t code) {
    Memory& memory = machine_.memory();
    // Tested before anything else, because the rest of the Pause sequence contains another E1 and
    // Ctrl codes that must not touch the flags.
    if (pause_bytes_left_ > 0) {
        --pause_bytes_left_;
        return;
    }
    if (code == 0xE1) {  // Pause: E1 1D 45 E1 9D C5
        pause_bytes_left_ = 5;
        return;
    }
    if (code == 0xE0) {
        extended_prefix_ = true;
        return;
    }
    const bool extended = extended_prefix_;
    // The prefix applies to one code only, so it is cleared whether or not that code yields a key.
    extended_prefix_ = false;
    const bool release = (code & 0x80) != 0;
    const uint8_t scan = code & 0x7F;
    uint8_t flags = memory.read8(BdaShiftFlags);

    // Modifiers follow both make and break codes.
    uint8_t modifier = 0;
    if (scan == 0x2A && !extended) modifier = ShiftLeft;
    if (scan == 0x36 && !extended) modifier = ShiftRight;
    // Ctrl and Alt are accepted with or without the E0 prefix, so the left and right keys share
    // one flag bit.
    if (scan == 0x1D) modifier = ShiftCtrl;
    if (scan == 0x38) modifier = ShiftAlt;
    if (modifier) {
        flags = release ? static_cast<uint8_t>(flags & ~modifier) : static_cast<uint8_t>(flags | modifier);
        memory.write8(BdaShiftFlags, flags);
        return;
    }
    // From here on only presses count, so the lock keys below toggle on the press and not again on
    // the release.
    if (release) return;
    if (extended && (scan == 0x2A || scan == 0x36)) return;  // the keyboard's fake shifts
    if (scan == 0x45 && !extended) {
        memory.write8(BdaShiftFlags, flags ^ ShiftNumLock);
        return;
    }
    if (scan == 0x3A) {
        memory.write8(BdaShiftFlags, flags ^ ShiftCapsLock);
        return;
    }
    if (scan == 0x46) {
        memory.write8(BdaShiftFlags, flags ^ 0x10);
        return;
    }

    const bool shift = (flags & (ShiftLeft | ShiftRight)) != 0;
    const bool ctrl = (flags & ShiftCtrl) != 0;
    const bool alt = (flags & ShiftAlt) != 0;
    uint8_t character = 0;
    if (extended) {
        if (scan == 0x1C) character = 0x0D;       // keypad Enter
        else if (scan == 0x35) character = '/';   // keypad /
        else if (scan < 0x47 || scan > 0x53) return;  // unknown extended key
        // Grey cursor keys give character 0 with their scan code.
    } else if (scan >= 0x47 && scan <= 0x53) {
        // Shift inverts Num Lock: with the lock on, scan 0x48 gives '8', and with Shift held it
        // gives character 0, the cursor-up key.
        const bool digits = ((flags & ShiftNumLock) != 0) != shift;
        if (scan == 0x4A || scan == 0x4E) character = static_cast<uint8_t>(KeypadDigits[scan - 0x47]);
        else if (digits) character = static_cast<uint8_t>(KeypadDigits[scan - 0x47]);
        else if (scan == 0x4C) return;  // keypad 5 without Num Lock gives nothing
    } else if (scan >= 0x3B && scan <= 0x44) {
        character = 0;  // F1-F10
    } else if (scan <= 0x39) {
        const KeyChars chars = key_chars(scan);
        bool use_shift = shift;
        // Caps Lock and Shift cancel each other on letters, so both together give lower case.
        if (is_letter_scan(scan) && (flags & ShiftCapsLock)) use_shift = !use_shift;
        character = use_shift ? chars.shifted : chars.normal;
        // Alt combinations carry only the scan code, so Alt+A becomes 0x1E00. Ctrl keeps the low
        // five bits of a letter: 'c' (0x63) becomes 0x03.
        if (alt) character = 0;
        else if (ctrl && is_letter_scan(scan)) character = static_cast<uint8_t>(chars.normal & 0x1F);
        // Keys without a character are dropped, except under Alt and for Tab, whose shifted table
        // entry is 0: Shift+Tab is delivered as 0x0F00.
        if (character == 0 && !alt && scan != 0x0F) return;
    } else {
        return;
    }
    // Scan code high, character low: plain A gives 0x1E61. When the buffer is full the key is
    // dropped silently, as the result is ignored.
    push_key(static_cast<uint16_t>(scan << 8 | character));
}

}  // namespace machine
