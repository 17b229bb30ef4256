// The copy of the decoded sample data into the card's memory at the end of ZOT_init.
#include "player/player_state.h"
#include "output/gus.h"
#include "platform/platform.h"

namespace zot {

void gus_upload_samples() {
    platform::dos_print_string("\n\rZOT_smp_to_gus:$");
    // Only what the card holds is copied: bytes beyond its memory would land on the
    // mirrored banks and overwrite samples already there.
    const uint32_t capacity = gus_capacity();
    const uint32_t count = player.SampleBytes < capacity ? player.SampleBytes : capacity;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t linear = player.SampleBase + k;
        gus_poke(k, platform::flat_read8(linear));
        // A progress mark twice every 16 KB of the sample area, 4 KB apart.
        if ((linear & 0x2FFF) == 0) platform::dos_print_char(0xF9);
    }
    platform::dos_print_string("loaded$");
}

}  // namespace zot
