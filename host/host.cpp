// The demo host: title, player start-up, the picture loop that follows the song, and the
// orderly way back to DOS.
#include "host/host.h"

#include "host/image_bank.h"
#include "host/sync_script.h"
#include "platform/platform.h"
#include "player/pc_ports.h"
#include "player/zot.h"

namespace zot {

namespace {

using namespace pc;

constexpr uint8_t VideoMode13h = 0x13;
constexpr uint8_t VideoModeText = 0x03;
constexpr uint16_t StartPalettePicture = 1;

struct HostData {
    uint16_t InitStatus = StatusNotYetCalled;
    uint32_t HostArea;
    platform::InterruptVector SavedKeyboardVector;
    platform::InterruptVector SavedUserTickVector;
    // Written by the keyboard handler, read by the main loop once a pass.
    volatile uint8_t EscFlag;
    SyncCursor Cursor;
};
HostData host;

// Hardware interrupt 1. Only Esc pressed acts; nothing is passed on to the BIOS, so no
// key reaches its buffer while the show runs.
void host_keyboard_handler() {
    const uint8_t code = platform::in8(KeyboardData);
    if (code == ScanEscPressed) {
        const uint8_t port_b = platform::in8(KeyboardPortB);
        platform::out8(KeyboardPortB, static_cast<uint8_t>(port_b | KeyboardAcknowledge));
        platform::out8(KeyboardPortB, port_b);
        host.EscFlag = 1;
    }
    platform::out8(PicCommandPort, EndOfInterrupt);
}

// Vector 1Ch, raised by the player's timer handler about 1000 times a second: the host
// takes the hook so that nothing else runs there, and does nothing with it.
void host_user_tick() {}

void install_handlers() {
    const bool interrupts_were_enabled = platform::save_flags_and_disable();
    host.SavedKeyboardVector = platform::dos_get_vector(KeyboardVector);
    platform::dos_set_vector(KeyboardVector, platform::InterruptVector{&host_keyboard_handler});
    host.EscFlag = 0;
    host.SavedUserTickVector = platform::dos_get_vector(UserTickVector);
    platform::dos_set_vector(UserTickVector, platform::InterruptVector{&host_user_tick});
    platform::restore_flags(interrupts_were_enabled);
}

void restore_handlers() {
    const bool interrupts_were_enabled = platform::save_flags_and_disable();
    platform::dos_set_vector(KeyboardVector, host.SavedKeyboardVector);
    platform::dos_set_vector(UserTickVector, host.SavedUserTickVector);
    platform::restore_flags(interrupts_were_enabled);
}

// Draws as fast as it can: every pass copies the current picture, whether or not it
// changed, until Esc or the end position.
void run_show() {
    host.Cursor = SyncCursor{};
    for (;;) {
        const uint16_t picture = sync_picture(host.Cursor);
        if (picture >= FirstOwnPalettePicture) set_image_palette(picture);
        show_image(picture);
        if (host.EscFlag == 1) return;
        uint16_t order_position = 0;
        uint8_t row = 0;
        ZOT_get_position(order_position, row);
        if (!sync_follow(host.Cursor, order_position, row)) return;
    }
}

}  // namespace

void reset_host_state() {
    host.InitStatus = StatusNotYetCalled;
    host.HostArea = 0;
    host.SavedKeyboardVector = {};
    host.SavedUserTickVector = {};
    host.EscFlag = 0;
    host.Cursor = SyncCursor{};
}

uint32_t host_area_address() { return host.HostArea; }

uint16_t host_init_status() { return host.InitStatus; }

void host_main() {
    platform::dos_print_string(TitleBox);

    uint32_t host_area = 0;
    host.InitStatus = ZOT_init(ModuleFileName, HostRequestKb, host_area);
    if (host.InitStatus != StatusOk) {
        // Nothing is hooked yet and the screen is still in text mode. Exit code 1, so that
        // a batch file can tell the failed start from a show that ran (the DOS original
        // ended with 0 here too, a failure reported as success).
        platform::dos_print_string(FatalMessage);
        platform::dos_terminate(FailedStartExitCode);
    }
    host.HostArea = host_area;

    install_handlers();
    platform::bios_set_video_mode(VideoMode13h);
    load_image_bank();
    set_image_palette(StartPalettePicture);
    ZOT_play(0);

    run_show();

    ZOT_exit();
    restore_handlers();
    platform::bios_set_video_mode(VideoModeText);
    platform::dos_print_string(TitleTop);
    platform::dos_terminate(0);
}

}  // namespace zot
