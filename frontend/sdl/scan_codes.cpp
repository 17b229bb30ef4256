/*
 * Translates SDL key positions into the bytes a PC keyboard would send. pc_key finds the make code
 * and the prefix flag, by arithmetic for letters, digits and F1 to F10 and by a switch for the
 * rest. key_bytes builds on it, adding the break bit and the E0 prefix, and deals with Print
 * Screen and Pause itself before the table is asked. Neither keeps any state, so a repeated press
 * yields the same bytes again.
 */
#include "frontend/sdl/scan_codes.h"

namespace frontend::sdl {

PcKey pc_key(SDL_Scancode scancode) {
    // Letters and the number row follow the PC's own order, not SDL's alphabetical one.
    static constexpr uint8_t Letters[26] = {
        0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // A-M
        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // N-Z
    };
    // SDL numbers the letters consecutively from A, so the difference is the index: Q is 16, which
    // gives 10h.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return {Letters[scancode - SDL_SCANCODE_A]};
    // SDL: 1..9, 0; the PC: 02h..0Bh in the same order.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0)
        return {static_cast<uint8_t>(0x02 + (scancode - SDL_SCANCODE_1))};
    // F1 to F10 run from 3Bh to 44h. F11 and F12 do not follow on from there, so they stand in the
    // switch.
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10)
        return {static_cast<uint8_t>(0x3B + (scancode - SDL_SCANCODE_F1))};

    switch (scancode) {
        case SDL_SCANCODE_ESCAPE: return {0x01};
        case SDL_SCANCODE_MINUS: return {0x0C};
        case SDL_SCANCODE_EQUALS: return {0x0D};
        case SDL_SCANCODE_BACKSPACE: return {0x0E};
        case SDL_SCANCODE_TAB: return {0x0F};
        case SDL_SCANCODE_LEFTBRACKET: return {0x1A};
        case SDL_SCANCODE_RIGHTBRACKET: return {0x1B};
        case SDL_SCANCODE_RETURN: return {0x1C};
        case SDL_SCANCODE_LCTRL: return {0x1D};
        case SDL_SCANCODE_SEMICOLON: return {0x27};
        case SDL_SCANCODE_APOSTROPHE: return {0x28};
        case SDL_SCANCODE_GRAVE: return {0x29};
        case SDL_SCANCODE_LSHIFT: return {0x2A};
        case SDL_SCANCODE_BACKSLASH: return {0x2B};
        case SDL_SCANCODE_NONUSHASH: return {0x2B};  // the same position on ISO boards
        case SDL_SCANCODE_COMMA: return {0x33};
        case SDL_SCANCODE_PERIOD: return {0x34};
        case SDL_SCANCODE_SLASH: return {0x35};
        case SDL_SCANCODE_RSHIFT: return {0x36};
        case SDL_SCANCODE_KP_MULTIPLY: return {0x37};
        case SDL_SCANCODE_LALT: return {0x38};
        case SDL_SCANCODE_SPACE: return {0x39};
        case SDL_SCANCODE_CAPSLOCK: return {0x3A};
        case SDL_SCANCODE_NUMLOCKCLEAR: return {0x45};
        case SDL_SCANCODE_SCROLLLOCK: return {0x46};
        // The keypad: its own codes, never the grey block's.
        case SDL_SCANCODE_KP_7: return {0x47};
        // The codes run along the keypad's rows, 7 8 9 - 4 5 6 + 1 2 3 0 and the point, so minus
        // and plus fall among the digits and a simple offset from SDL's order would not do.
        case SDL_SCANCODE_KP_8: return {0x48};
        case SDL_SCANCODE_KP_9: return {0x49};
        case SDL_SCANCODE_KP_MINUS: return {0x4A};
        case SDL_SCANCODE_KP_4: return {0x4B};
        case SDL_SCANCODE_KP_5: return {0x4C};
        case SDL_SCANCODE_KP_6: return {0x4D};
        case SDL_SCANCODE_KP_PLUS: return {0x4E};
        case SDL_SCANCODE_KP_1: return {0x4F};
        case SDL_SCANCODE_KP_2: return {0x50};
        case SDL_SCANCODE_KP_3: return {0x51};
        case SDL_SCANCODE_KP_0: return {0x52};
        case SDL_SCANCODE_KP_PERIOD: return {0x53};
        case SDL_SCANCODE_NONUSBACKSLASH: return {0x56};  // the 102nd key
        case SDL_SCANCODE_F11: return {0x57};
        case SDL_SCANCODE_F12: return {0x58};
        // The enhanced keyboard's additions, E0-prefixed.
        case SDL_SCANCODE_KP_ENTER: return {0x1C, true};
        // The same code as the left Ctrl; the prefix alone tells the two apart. The cursor block
        // shares its codes with the keypad in the same way, Home with keypad 7 for instance.
        case SDL_SCANCODE_RCTRL: return {0x1D, true};
        case SDL_SCANCODE_KP_DIVIDE: return {0x35, true};
        case SDL_SCANCODE_RALT: return {0x38, true};
        case SDL_SCANCODE_HOME: return {0x47, true};
        case SDL_SCANCODE_UP: return {0x48, true};
        case SDL_SCANCODE_PAGEUP: return {0x49, true};
        case SDL_SCANCODE_LEFT: return {0x4B, true};
        case SDL_SCANCODE_RIGHT: return {0x4D, true};
        case SDL_SCANCODE_END: return {0x4F, true};
        case SDL_SCANCODE_DOWN: return {0x50, true};
        case SDL_SCANCODE_PAGEDOWN: return {0x51, true};
        case SDL_SCANCODE_INSERT: return {0x52, true};
        case SDL_SCANCODE_DELETE: return {0x53, true};
        case SDL_SCANCODE_LGUI: return {0x5B, true};
        case SDL_SCANCODE_RGUI: return {0x5C, true};
        case SDL_SCANCODE_APPLICATION: return {0x5D, true};
        // Code 0 marks a key with no entry, and key_bytes turns it into no bytes at all.
        default: return {};
    }
}

std::vector<uint8_t> key_bytes(SDL_Scancode scancode, bool pressed) {
    // The press is two prefixed make codes, 2Ah and 37h. The release sends their break codes in
    // the opposite order, B7h before AAh.
    if (scancode == SDL_SCANCODE_PRINTSCREEN)
        return pressed ? std::vector<uint8_t>{0xE0, 0x2A, 0xE0, 0x37} : std::vector<uint8_t>{0xE0, 0xB7, 0xE0, 0xAA};
    // The press already holds both the makes 1D 45 and their breaks 9D C5, so nothing is left for
    // the release to send.
    if (scancode == SDL_SCANCODE_PAUSE)
        return pressed ? std::vector<uint8_t>{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5} : std::vector<uint8_t>{};
    const PcKey key = pc_key(scancode);
    if (key.code == 0) return {};
    // The make codes in the table are all below 80h, so bit 7 is free to mark a release: A sends
    // 1E going down and 9E coming up.
    const uint8_t code = pressed ? key.code : static_cast<uint8_t>(key.code | 0x80);
    // The prefix goes before the break code as well: the right arrow coming up sends E0 CD.
    if (key.extended) return {0xE0, code};
    return {code};
}

}  // namespace frontend::sdl
