// The names of the keys the keystroke option /K: takes, and the word each gives.
#include "platform/dos/dos_runtime.h"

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

// The whole name, not a beginning of it: "Rig" is no key.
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

}  // namespace

uint16_t key_word(const char* name, uint8_t length) {
    for (const NamedKey& k : NamedKeys)
        if (same_name(k.name, name, length)) return k.word;
    return length == 1 ? single_character_word(name[0]) : 0;
}

}  // namespace dos
