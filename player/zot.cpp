// The player's four entries and the order of their start and stop sequences.
#include "player/zot.h"

#include "engine/engine.h"
#include "player/player_state.h"
#include "output/driver.h"
#include "platform/platform.h"
#include "player/dialog.h"
#include "player/flat.h"
#include "player/pc_ports.h"
#include "player/xm_loader.h"

namespace zot {

namespace {

using pc::TimerData;
using pc::TimerDivisor1000Hz;
using pc::TimerVector;

uint16_t close_and_return(uint16_t status) {
    platform::dos_close(player.ModuleHandle);
    return status;
}

}  // namespace

uint16_t ZOT_init(const char* module_file, uint32_t host_request_kb, uint32_t& host_area) {
    player.HostRequestKb = host_request_kb;
    if (player.PlayerState != PlayerNotLoaded) return StatusWrongState;

    run_setup_dialog();
    driver = &output_driver(player.Config.Device);
    if (const uint16_t status = check_processor()) return status;
    enter_flat_addressing();

    if (!platform::dos_open(module_file, 0, player.ModuleHandle)) return StatusCannotOpen;
    if (driver->detect() != 0) return close_and_return(StatusDeviceNotFound);

    platform::dos_print_string("\n\rZOT_patterns: $");
    // The header, the sizing scan and the block's regions (and, for the UltraSound, the
    // card's memory) are decided before anything is reserved or unpacked; an instrument
    // that the loader refuses is found again by the instrument loader, after the patterns.
    const xm::ModuleCheck check = xm_check_module();
    const uint16_t checked = xm::status_of(check.verdict);
    if (checked != StatusOk && checked != StatusTooManySamples && checked != StatusInstrumentHeaderTooLong)
        return close_and_return(checked);
    if (const uint16_t status = reserve_module_block(check.Scan.PatternBytes)) return close_and_return(status);

    xm_unpack_patterns(check.AddsPattern);
    platform::dos_print_string("loaded\n\rZOT_instruments: $");

    if (const uint16_t status = xm_load_instruments()) {
        release_module_block();
        platform::dos_close(player.ModuleHandle);
        platform::dos_print_string("failed$");
        return status;
    }
    platform::dos_close(player.ModuleHandle);
    platform::dos_print_string("loaded$");
    xm_decode_samples();

    driver->load();

    player.PlayerState = PlayerLoaded;
    host_area = player.ModuleBase + HostAreaOffset;
    return StatusOk;
}

uint16_t ZOT_play(uint16_t start_position) {
    if (player.PlayerState != PlayerLoaded) return StatusWrongState;
    if (start_position >= player.Song.SongLength) start_position = 0;

    song.OrderPosition = start_position;
    song.CurrentPattern = player.OrderTable[start_position];
    song.Row = 0;
    song.TickCountdown = player.Song.TicksPerRow;
    song.InterruptCountdown = player.Song.MsPerTick;
    gus.ActiveVoices = static_cast<uint8_t>(player.Song.ChannelCount);

    driver->prepare();
    build_frequency_table();

    platform::cli();
    player.SavedTimerVector = platform::dos_get_vector(TimerVector);
    platform::dos_set_vector(TimerVector, platform::InterruptVector{&TickScheduler});
    platform::out8(TimerData, TimerDivisor1000Hz & 0xFF);
    platform::out8(TimerData, TimerDivisor1000Hz >> 8);
    driver->install();
    platform::sti();
    driver->start();

    // Last: until now the timer handler has only passed each interrupt on to vector 1Ch.
    song.Playing = 1;
    player.PlayerState = PlayerPlaying;
    return StatusOk;
}

void ZOT_get_position(uint16_t& order_position, uint8_t& row) {
    order_position = song.OrderPosition;
    row = static_cast<uint8_t>(song.Row);  // below 256: the longest pattern has 256 rows
}

uint16_t ZOT_exit() {
    if (player.PlayerState != PlayerPlaying) return StatusWrongState;

    const bool interrupts_were_enabled = platform::save_flags_and_disable();
    platform::dos_set_vector(TimerVector, player.SavedTimerVector);
    platform::out8(TimerData, 0xFF);
    platform::out8(TimerData, 0xFF);
    driver->stop();
    platform::restore_flags(interrupts_were_enabled);

    driver->silence();
    release_module_block();
    player.PlayerState = PlayerNotLoaded;
    platform::dos_print_string("\n\rZOT_exit: ready.$");
    return StatusOk;
}

}  // namespace zot
