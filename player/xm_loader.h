// The XM loader: the module header, the order table, the patterns unpacked into 5-byte
// PatternCells, the instruments with their single sample, and the delta decoding of the
// sample data. What it knows of the format (field offsets, the checks that decide whether
// the player can play a module, the cell packing) is player/xm_format.h, which tools that
// describe a module use too.
#pragma once

#include <stdint.h>

#include "player/xm_format.h"

namespace zot {

// The loader's steps inside ZOT_init, reading the open module file (player.ModuleHandle).
// Reads the 336 header bytes and runs the sizing scan (check_module for the host's
// request and, for the UltraSound, the card's memory); fills the SongHeader, OrderTable
// and PatternRows unless the file is not an XM file. Order entries that name a missing
// pattern are pointed at the empty pattern the unpacker adds.
xm::ModuleCheck xm_check_module();
// Unpacks every pattern through the scratch area, and the added empty pattern after
// them: PatternStart, SampleBase.
void xm_unpack_patterns(bool add_pattern);
// Reads every instrument and its sample: InstrumentTables, the sample area, SampleBytes;
// status 0, 9 or 10. 16-bit samples are stored as 8-bit ones (see xm_load_instruments).
// Leaves the file open.
uint16_t xm_load_instruments();
// Turns the stored differences of every sample into sample values, in place.
void xm_decode_samples();

}  // namespace zot
