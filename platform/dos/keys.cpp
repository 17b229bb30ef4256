// The keystroke option of the DOS start-up: /K:Right,Right,Enter puts those keys into
// the BIOS keyboard buffer before the program starts, as a keystuffer would, so that an
// unattended run can answer the program's questions.
#include "platform/dos/dos_runtime.h"
#include "platform/platform.h"

// Walks the command tail word by word, where blanks separate words and a carriage return ends the
// text. A /T word sets the flag that the common interrupt stub tests after each handler returns. A
// /K: word is cut at its commas; key_word turns each name into a key word and stuff_key hands it
// to the BIOS, so the first failure leaves the earlier keys in the buffer.
extern "C" bool dos_interrupt_timing;

namespace dos {

namespace {

// int 16h AH = 05h: false when the buffer is full.
bool stuff_key(uint16_t word) {
    uint16_t ax = 0x0500;
    asm volatile("int $0x16" : "+a"(ax) : "c"(word) : "cc", "memory");
    // The BIOS answers in AL: 0 when the key was stored, 1 when there was no room.
    return (ax & 0xFF) == 0;
}

void print_text(const char* text, uint8_t length) {
    for (uint8_t i = 0; i < length; ++i) platform::dos_print_char(static_cast<uint8_t>(text[i]));
}

bool is_blank(uint8_t c) { return c == ' ' || c == '\t'; }

}  // namespace

bool stuff_keys_from_command_line(const uint8_t* command_tail) {
    uint8_t length = command_tail[0];
    if (length > 126) length = 126;
    const char* text = reinterpret_cast<const char*>(command_tail + 1);
    uint8_t at = 0;
    while (at < length) {
        while (at < length && is_blank(static_cast<uint8_t>(text[at]))) ++at;
        uint8_t end = at;
        while (end < length && !is_blank(static_cast<uint8_t>(text[end])) && text[end] != '\r') ++end;
        // The length test comes first, so the later tests stay inside the word; OR with 0x20 folds
        // K to k.
        const bool option = end - at >= 3 && text[at] == '/' && (text[at + 1] | 0x20) == 'k' && text[at + 2] == ':';
        if (end - at == 2 && text[at] == '/' && (text[at + 1] | 0x20) == 't') dos_interrupt_timing = true;
        if (option) {
            uint8_t name = static_cast<uint8_t>(at + 3);
            while (name < end) {
                uint8_t name_end = name;
                while (name_end < end && text[name_end] != ',') ++name_end;
                const uint8_t name_length = static_cast<uint8_t>(name_end - name);
                if (name_length != 0) {
                    const uint16_t word = key_word(text + name, name_length);
                    if (word == 0) {
                        platform::dos_print_string("/K: unknown key \"$");
                        print_text(text + name, name_length);
                        platform::dos_print_string(
                            "\" (keys: Left Right Up Down Enter KpEnter Kp0-Kp9 Esc Space Tab Backspace "
                            "F1-F10, letters and digits)\r\n$");
                        return false;
                    }
                    if (!stuff_key(word)) {
                        platform::dos_print_string("/K: more keys than the keyboard buffer holds (15)\r\n$");
                        return false;
                    }
                }
                // Steps past the comma. In " /K:Right,,Enter" names start at 4, 10 (empty,
                // skipped) and 11; then 17 passes end, 16, and stops the loop.
                name = static_cast<uint8_t>(name_end + 1);
            }
        }
        at = end;
        // Without this break a carriage return would hold the loop forever, since end never moves
        // past it.
        if (at < length && text[at] == '\r') break;
    }
    return true;
}

}  // namespace dos
