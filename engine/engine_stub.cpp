// Placeholder until the engine lands.
#include "engine/engine.h"
#include "platform/platform.h"
namespace zot {
void build_frequency_table() {}
uint32_t pitch_step(uint8_t, int16_t) { return 0; }
void TickScheduler() { platform::raise_interrupt(0x1C); platform::out8(0x20, 0x20); }
void RowReader() {}
void update_voices() {}
}  // namespace zot
