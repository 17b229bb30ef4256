// The DOS start-up's key names (/K:), compiled natively from platform/dos/.
#include "platform/dos/dos_runtime.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(DosKeyNames, NamesGiveTheWordOfInt16hAndOnlyWholeNamesCount) {
    struct Case {
        const char* text;
        uint8_t length;  // the name is the first `length` characters of `text`
        uint16_t word;
    };
    const Case cases[] = {
        {"Right", 5, 0x4D00},    {"right", 5, 0x4D00},  {"RIGHT", 5, 0x4D00},   {"Right,Enter", 5, 0x4D00},
        {"Enter", 5, 0x1C0D},    {"KpEnter", 7, 0x1C0D}, {"Esc", 3, 0x011B},    {"Escape", 6, 0x011B},
        {"Kp0", 3, 0x5230},      {"Kp9", 3, 0x4939},    {"F1", 2, 0x3B00},      {"F10", 3, 0x4400},
        // Single letters and digits, by their place on the keyboard.
        {"q", 1, 0x1071},        {"A", 1, 0x1E61},      {"m", 1, 0x326D},       {"1", 1, 0x0231},
        {"9", 1, 0x0A39},        {"0", 1, 0x0B30},      {"e", 1, 0x1265},
        // A beginning of a name, a name with more after it, or no name: unknown.
        {"Rig", 3, 0},           {"Es", 2, 0},          {"Esca", 4, 0},         {"Kp", 2, 0},
        {"KpEnte", 6, 0},        {"Righty", 6, 0},      {"F11", 3, 0},          {"Kp10", 4, 0},
        {"Rig", 0, 0},           {"!", 1, 0},           {"Ü", 2, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(dos::key_word(c.text, c.length), c.word) << c.text << " / " << int(c.length);
}

}  // namespace
