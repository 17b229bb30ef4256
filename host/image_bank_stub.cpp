// Placeholder until the picture bank lands.
#include "host/image_bank.h"
#include "host/rlz.h"
namespace zot {
void load_image_bank() {}
void set_image_palette(uint16_t) {}
void show_image(uint16_t) {}
uint16_t rlz_load(const char*, uint32_t) { return 1; }
}  // namespace zot
