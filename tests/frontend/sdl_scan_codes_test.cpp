/*
 * Checks the keyboard bytes that key_bytes gives for an SDL scancode, once for the key going down
 * and once for it coming up. A table pairs each key with both expected sequences, and one loop
 * compares them whole, so a missing prefix or a changed byte order fails too.
 */
#if KADMO_HAVE_SDL

#include "frontend/sdl/scan_codes.h"

#include <SDL_keyboard.h>
#include <gtest/gtest.h>

namespace {

using frontend::sdl::key_bytes;
using Bytes = std::vector<uint8_t>;

struct Case {
    SDL_Scancode key;
    // Bytes expected when key_bytes is called with true; empty means the key sends nothing.
    Bytes make;
    // Bytes expected with false; the name is short because break is a C++ keyword.
    Bytes brk;
};

// Set 1 codes of the PC/AT enhanced keyboard: the keypad keeps its own codes, the grey
// block sends the same codes E0-prefixed.
TEST(SdlScanCodes, MakeAndBreakCodes) {
    // A break code is the make code with bit 7 set, and a prefix stays as it is: E0 4B becomes E0
    // CB. Print Screen releases its two codes in reverse order, 37 before 2A. Pause carries its
    // break codes (9D, C5) in the make sequence, so its release is empty.
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, {0x01}, {0x81}},
        {SDL_SCANCODE_1, {0x02}, {0x82}},
        {SDL_SCANCODE_0, {0x0B}, {0x8B}},
        {SDL_SCANCODE_Q, {0x10}, {0x90}},
        {SDL_SCANCODE_A, {0x1E}, {0x9E}},
        {SDL_SCANCODE_M, {0x32}, {0xB2}},
        {SDL_SCANCODE_Z, {0x2C}, {0xAC}},
        {SDL_SCANCODE_RETURN, {0x1C}, {0x9C}},
        {SDL_SCANCODE_SPACE, {0x39}, {0xB9}},
        {SDL_SCANCODE_F1, {0x3B}, {0xBB}},
        {SDL_SCANCODE_F10, {0x44}, {0xC4}},
        {SDL_SCANCODE_F11, {0x57}, {0xD7}},
        {SDL_SCANCODE_LCTRL, {0x1D}, {0x9D}},
        {SDL_SCANCODE_RCTRL, {0xE0, 0x1D}, {0xE0, 0x9D}},
        {SDL_SCANCODE_LALT, {0x38}, {0xB8}},
        {SDL_SCANCODE_RALT, {0xE0, 0x38}, {0xE0, 0xB8}},
        {SDL_SCANCODE_KP_ENTER, {0xE0, 0x1C}, {0xE0, 0x9C}},
        {SDL_SCANCODE_KP_DIVIDE, {0xE0, 0x35}, {0xE0, 0xB5}},
        {SDL_SCANCODE_SLASH, {0x35}, {0xB5}},
        {SDL_SCANCODE_LEFT, {0xE0, 0x4B}, {0xE0, 0xCB}},
        {SDL_SCANCODE_RIGHT, {0xE0, 0x4D}, {0xE0, 0xCD}},
        {SDL_SCANCODE_UP, {0xE0, 0x48}, {0xE0, 0xC8}},
        {SDL_SCANCODE_DOWN, {0xE0, 0x50}, {0xE0, 0xD0}},
        {SDL_SCANCODE_KP_4, {0x4B}, {0xCB}},
        {SDL_SCANCODE_KP_6, {0x4D}, {0xCD}},
        {SDL_SCANCODE_KP_8, {0x48}, {0xC8}},
        {SDL_SCANCODE_KP_2, {0x50}, {0xD0}},
        {SDL_SCANCODE_KP_0, {0x52}, {0xD2}},
        {SDL_SCANCODE_INSERT, {0xE0, 0x52}, {0xE0, 0xD2}},
        {SDL_SCANCODE_KP_PERIOD, {0x53}, {0xD3}},
        {SDL_SCANCODE_DELETE, {0xE0, 0x53}, {0xE0, 0xD3}},
        {SDL_SCANCODE_KP_7, {0x47}, {0xC7}},
        {SDL_SCANCODE_HOME, {0xE0, 0x47}, {0xE0, 0xC7}},
        {SDL_SCANCODE_KP_MULTIPLY, {0x37}, {0xB7}},
        {SDL_SCANCODE_NUMLOCKCLEAR, {0x45}, {0xC5}},
        {SDL_SCANCODE_PRINTSCREEN, {0xE0, 0x2A, 0xE0, 0x37}, {0xE0, 0xB7, 0xE0, 0xAA}},
        {SDL_SCANCODE_PAUSE, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},
        {SDL_SCANCODE_F13, {}, {}},  // not on a PC keyboard
    };
    for (const Case& c : cases) {
        // Names the key in a failure message, since all rows share the same two checks.
        SCOPED_TRACE(SDL_GetScancodeName(c.key));
        EXPECT_EQ(key_bytes(c.key, true), c.make);
        EXPECT_EQ(key_bytes(c.key, false), c.brk);
    }
}

}  // namespace

#endif  // KADMO_HAVE_SDL
