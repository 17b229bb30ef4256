#pragma once

#include <stdint.h>

namespace zot {

// The program's entry point: the whole show, ending with DOS function 4Ch.
void host_main();

// The host area address that ZOT_init returned (the ImageBank starts there).
uint32_t host_area_address();

// What ZOT_init returned (player/status.h); StatusNotYetCalled before it has.
uint16_t host_init_status();

// The host's state as a fresh run has it.
void reset_host_state();

// The host's texts, '$'-terminated for DOS function 09h (each array also ends in the
// compiler's zero byte, which is never printed).
// The title box: the show's title, its authors and the little box below them (84 bytes).
inline constexpr char TitleBox[] =
    "\n\rKadmo Belt !\n\r    by\n\r   Quib! \n\r"
    "\xDA\xC4\xC4\xC4--\xF9\xFA\n\r"
    "\xB3 1. 320x200 / 4 color\n\r"
    "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4--\xF9\xFA\n\r$";
static_assert(sizeof TitleBox == 84 + 1);
// The title box's first 32 bytes, printed again at the end: the title and the authors,
// without the blank after the last name and without a line break.
inline constexpr char TitleTop[] = "\n\rKadmo Belt !\n\r    by\n\r   Quib!$";
static_assert(sizeof TitleTop == 32 + 1 + 1);
inline constexpr char FatalMessage[] =
    "\n\n\rFATAL: Program aborted, please check the README.TXT for more details !\n\r$";

// The exit code after the fatal message (0 when the show has run).
inline constexpr uint8_t FailedStartExitCode = 1;

// The module the host asks the player to load (with HostRequestKb, player/zot.h).
inline constexpr char ModuleFileName[] = "szia_any.uuu";

}  // namespace zot
