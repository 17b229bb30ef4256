// The ZOT player's four entries. The DOS build passes these in registers (DS:DX and EAX
// in, AX and EBX out for ZOT_init; AX for the others; AX and BL for the position); here
// they are ordinary functions with the same arguments and results.
#pragma once

#include <stdint.h>

#include "player/status.h"

namespace zot {

// The host request both of the program's hosts make: the show's, for its picture bank;
// `play` makes the same, so that it loads every module the show would load.
inline constexpr uint32_t HostRequestKb = 3000;

uint16_t ZOT_init(const char* module_file, uint32_t host_request_kb, uint32_t& host_area);
uint16_t ZOT_play(uint16_t start_position);
void ZOT_get_position(uint16_t& order_position, uint8_t& row);
uint16_t ZOT_exit();

}  // namespace zot
