#pragma once

#include <stdint.h>

namespace zot {

// Decodes one RLZ picture file straight to a linear address. 0 decoded, 1 not an RLZ
// file or cannot be opened.
uint16_t rlz_load(const char* file_name, uint32_t output_address);

}  // namespace zot
