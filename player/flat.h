// Flat addressing and the module block. The player switches ES, FS and GS to a 4 GB
// limit while staying in real mode, then reserves one XMS block for the scratch area,
// the mixer's volume table, the patterns, the samples and (from 1 MB on) the host area.
#pragma once

#include <stdint.h>

#include "player/module_block.h"

namespace zot {

// 0 when the processor runs in real mode; 4 (StatusVirtual8086) when the machine status
// word's protection-enable bit is set, i.e. a memory manager holds it in V86 mode.
uint16_t check_processor();

// Builds the descriptor table in the program's data segment and loads selector 8 (base 0,
// limit 4 GB) into ES, FS and GS with protection enabled for the moment it takes.
void enter_flat_addressing();

// Reserves the ModuleBlock for P bytes of patterns and the host request and opens the
// A20 line to it (XMS allocate, lock, local enable A20, unlock): 0 with ModuleBase set,
// 6 (no XMS driver), 7 (allocation refused, or a size of 64 MB or more) or 8 (lock or A20
// refused; the block is unlocked and freed again). Does not touch the module file.
uint16_t reserve_module_block(uint32_t pattern_bytes);

// Gives the A20 line back (XMS local disable A20) and frees the block's handle.
void release_module_block();

}  // namespace zot
