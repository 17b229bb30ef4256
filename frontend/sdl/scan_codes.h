// SDL keys as the PC keyboard sends them: scan code set 1, a make code when the key goes
// down and a break code (make | 80h) when it comes up, E0-prefixed for the keys the
// enhanced keyboard added (grey cursor block, keypad Enter and /, right Ctrl and Alt,
// the Windows keys). Keys are taken by position (SDL scan codes), as a PC keyboard
// reports them; the BIOS then reads them through its US layout.
#pragma once

#include <SDL_scancode.h>

#include <cstdint>
#include <vector>

namespace frontend::sdl {

// Esc's make code: a front end ends a song or a run by pressing it for the program.
inline constexpr uint8_t ScanEsc = 0x01;

struct PcKey {
    uint8_t code = 0;       // make code, set 1; 0: the PC keyboard has no such key
    bool extended = false;  // sent with the E0 prefix
};

// The PC key at this position (code 0 for none). Print Screen and Pause have sequences
// of their own and are not in this table (see key_bytes).
PcKey pc_key(SDL_Scancode scancode);

// The bytes the keyboard sends when the key goes down (`pressed`) or up: one make or
// break code, E0-prefixed when extended; Print Screen's E0 2A E0 37 / E0 B7 E0 AA; Pause
// sends E1 1D 45 E1 9D C5 when pressed and nothing when released. Empty for a key the PC
// keyboard does not have.
std::vector<uint8_t> key_bytes(SDL_Scancode scancode, bool pressed);

}  // namespace frontend::sdl
