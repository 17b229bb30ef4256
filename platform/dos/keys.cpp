// The keystroke option of the DOS start-up: /K:Right,Right,Enter puts those keys into
// the BIOS keyboard buffer before the program starts, as a keystuffer would, so that an
// unattended run can answer the program's questions.
#include "platform/dos/dos_runtime.h"
#include "platform/platform.h"

namespace dos {

namespace {

struct NamedKey {
    const char* name;
    uint16_t word;  // scan code << 8 | character, as int 16h AH = 00h gives it
};

// US layout, Num Lock on as after boot (the keypad's digits give their characters); the
// grey cursor keys give character 0, the keypad's Enter the same word as Enter.
constexpr NamedKey NamedKeys[] = {
    {"Esc", 0x011B},    {"Escape", 0x011B}, {"Enter", 0x1C0D}, {"Return", 0x1C0D}, {"KpEnter", 0x1C0D},
    {"Left", 0x4B00},   {"Right", 0x4D00},  {"Up", 0x4800},    {"Down", 0x5000},   {"Space", 0x3920},
    {"Tab", 0x0F09},    {"Backspace", 0x0E08}, {"Minus", 0x0C2D}, {"Equals", 0x0D3D},
    {"Kp0", 0x5230},    {"Kp1", 0x4F31},    {"Kp2", 0x5032},   {"Kp3", 0x5133},    {"Kp4", 0x4B34},
    {"Kp5", 0x4C35},    {"Kp6", 0x4D36},    {"Kp7", 0x4737},   {"Kp8", 0x4838},    {"Kp9", 0x4939},
    {"F1", 0x3B00},     {"F2", 0x3C00},     {"F3", 0x3D00},    {"F4", 0x3E00},     {"F5", 0x3F00},
    {"F6", 0x4000},     {"F7", 0x4100},     {"F8", 0x4200},    {"F9", 0x4300},     {"F10", 0x4400},
};

// The letter rows of the main block in scan code order, and where each row starts.
constexpr const char* LetterRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
constexpr uint8_t LetterRowStart[] = {0x10, 0x1E, 0x2C};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(const char* known, const char* name, uint8_t length) {
    uint8_t i = 0;
    for (; i < length; ++i)
        if (known[i] == 0 || lower(known[i]) != lower(name[i])) return false;
    return known[i] == 0;
}

uint16_t single_character_word(char c) {
    c = lower(c);
    if (c >= '1' && c <= '9') return static_cast<uint16_t>((0x02 + (c - '1')) << 8 | c);
    if (c == '0') return 0x0B30;
    for (int row = 0; row < 3; ++row)
        for (uint8_t i = 0; LetterRows[row][i] != 0; ++i)
            if (LetterRows[row][i] == c) return static_cast<uint16_t>((LetterRowStart[row] + i) << 8 | c);
    return 0;
}

// int 16h AH = 05h: false when the buffer is full.
bool stuff_key(uint16_t word) {
    uint16_t ax = 0x0500;
    asm volatile("int $0x16" : "+a"(ax) : "c"(word) : "cc", "memory");
    return (ax & 0xFF) == 0;
}

void print_text(const char* text, uint8_t length) {
    for (uint8_t i = 0; i < length; ++i) platform::dos_print_char(static_cast<uint8_t>(text[i]));
}

bool is_blank(uint8_t c) { return c == ' ' || c == '\t'; }

}  // namespace

uint16_t key_word(const char* name, uint8_t length) {
    for (const NamedKey& k : NamedKeys)
        if (same_name(k.name, name, length)) return k.word;
    return length == 1 ? single_character_word(name[0]) : 0;
}

bool stuff_keys_from_command_line(const uint8_t* command_tail) {
    uint8_t length = command_tail[0];
    if (length > 126) length = 126;
    const char* text = reinterpret_cast<const char*>(command_tail + 1);
    uint8_t at = 0;
    while (at < length) {
        while (at < length && is_blank(static_cast<uint8_t>(text[at]))) ++at;
        uint8_t end = at;
        while (end < length && !is_blank(static_cast<uint8_t>(text[end])) && text[end] != '\r') ++end;
        const bool option = end - at >= 3 && text[at] == '/' && lower(text[at + 1]) == 'k' && text[at + 2] == ':';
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
                name = static_cast<uint8_t>(name_end + 1);
            }
        }
        at = end;
        if (at < length && text[at] == '\r') break;
    }
    return true;
}

}  // namespace dos
