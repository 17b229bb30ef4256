#include "playhost/play_host.h"

#include "platform/platform.h"
#include "player/pc_ports.h"
#include "player/zot.h"
#include "player/zot_info.h"
#include "playhost/play_screen.h"

namespace zot {

namespace {

using namespace pc;

struct PlayHostData {
    char ModuleName[PlayHostNameSize];
    uint16_t InitStatus = StatusNotYetCalled;
    // Written by the keyboard handler, read by the main loop.
    volatile uint8_t EscPressed;
    uint16_t Wraps;
    platform::InterruptVector SavedKeyboardVector;
    ZotSongInfo Song;
    ZotPlayInfo Play;
    // The time played: whole seconds, and the timer clock's periods towards the next.
    uint32_t Seconds;
    uint32_t CountedInterrupts;
    uint32_t ClockTowardsSecond;
};
PlayHostData play_host;

// Every key is taken and acknowledged; only Esc pressed does anything.
void play_keyboard_handler() {
    const uint8_t code = platform::in8(KeyboardData);
    const uint8_t port_b = platform::in8(KeyboardPortB);
    platform::out8(KeyboardPortB, static_cast<uint8_t>(port_b | KeyboardAcknowledge));
    platform::out8(KeyboardPortB, port_b);
    if (code == ScanEscPressed) play_host.EscPressed = 1;
    platform::out8(PicCommandPort, EndOfInterrupt);
}

// Brings the seconds played up to the player's count of timer interrupts.
uint32_t seconds_played(uint32_t interrupts) {
    play_host.ClockTowardsSecond += (interrupts - play_host.CountedInterrupts) * TimerDivisor1000Hz;
    play_host.CountedInterrupts = interrupts;
    while (play_host.ClockTowardsSecond >= TimerClockHz) {
        play_host.ClockTowardsSecond -= TimerClockHz;
        ++play_host.Seconds;
    }
    return play_host.Seconds;
}

ScreenPosition place(uint16_t order_position, uint8_t row) {
    return ScreenPosition{order_position, row, play_host.Play.Pattern, play_host.Play.PatternRows,
                          seconds_played(play_host.Play.PlayedInterrupts)};
}

}  // namespace

uint16_t play_host_init_status() { return play_host.InitStatus; }

void play_host_main(const char* module_file, uint16_t start_position, uint16_t loops) {
    uint32_t length = 0;
    while (length + 1 < PlayHostNameSize && module_file[length] != 0) {
        play_host.ModuleName[length] = module_file[length];
        ++length;
    }
    play_host.ModuleName[length] = 0;
    play_host.InitStatus = StatusNotYetCalled;
    play_host.Wraps = 0;
    play_host.Seconds = play_host.CountedInterrupts = play_host.ClockTowardsSecond = 0;

    uint32_t host_area = 0;
    play_host.InitStatus = ZOT_init(play_host.ModuleName, HostRequestKb, host_area);
    if (play_host.InitStatus != StatusOk) platform::dos_terminate(1);

    const bool interrupts = platform::save_flags_and_disable();
    play_host.SavedKeyboardVector = platform::dos_get_vector(KeyboardVector);
    platform::dos_set_vector(KeyboardVector, platform::InterruptVector{&play_keyboard_handler});
    play_host.EscPressed = 0;
    platform::restore_flags(interrupts);

    ZOT_play(start_position);

    uint16_t previous_position = 0;
    uint8_t previous_row = 0;
    ZOT_get_position(previous_position, previous_row);
    // Drawn once the song has started, so that it starts as soon after loading as
    // without a screen (its first row is read a row's time later). The screen shows the
    // row that sounds: the one the position named before it moved on.
    ZOT_get_song_info(play_host.Song);
    ZOT_get_play_info(play_host.Play);
    ScreenPosition next = place(previous_position, previous_row);
    ScreenPosition shown = next;
    screen_open(play_host.ModuleName, play_host.Song, shown, play_host.Play);
    bool last_wrap_seen = false;
    uint16_t wrap_position = 0;
    uint8_t wrap_row = 0;
    while (!play_host.EscPressed) {
        uint16_t position = 0;
        uint8_t row = 0;
        ZOT_get_position(position, row);
        if (last_wrap_seen) {
            // The row after the wrap has been read: the song's last row has sounded.
            if (position != wrap_position || row != wrap_row) break;
        } else if (position == 0 && (previous_position != 0 || row < previous_row)) {
            ++play_host.Wraps;
            if (loops != 0 && play_host.Wraps >= loops) {
                last_wrap_seen = true;
                wrap_position = position;
                wrap_row = row;
            }
        }
        previous_position = position;
        previous_row = row;

        ZOT_get_play_info(play_host.Play);
        if (position != next.OrderPosition || row != next.Row) {
            shown = next;
            next = place(position, row);
            shown.Seconds = next.Seconds;
            screen_update(shown, play_host.Play);
        } else if (const uint32_t seconds = seconds_played(play_host.Play.PlayedInterrupts); seconds != shown.Seconds) {
            shown.Seconds = seconds;
            screen_update(shown, play_host.Play);
        }
        // The loop has nothing else to do: the processor waits for the next interrupt
        // (the position changes only in the timer's, Esc only in the keyboard's).
        platform::halt();
    }

    ZOT_exit();
    const bool flag = platform::save_flags_and_disable();
    platform::dos_set_vector(KeyboardVector, play_host.SavedKeyboardVector);
    platform::restore_flags(flag);
    platform::dos_terminate(0);
}

}  // namespace zot
