#pragma once

#include <stdint.h>

namespace zot {

// The program's entry point: the whole show, ending with DOS function 4Ch.
void host_main();

// The host area address that ZOT_init returned (the ImageBank starts there).
uint32_t host_area_address();

}  // namespace zot
