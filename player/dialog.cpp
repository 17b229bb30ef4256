// The setup dialog: a text-mode box below whatever is on the screen, with three fields
// chosen by the arrow keys and confirmed with Enter.
#include "player/dialog.h"

#include "player/player_state.h"
#include "platform/platform.h"

namespace zot {

namespace {

constexpr char DialogBox[] =
    "\n\r"
    "\xDA--\xF9\xFA\n\r"
    "\xB3 ZOT v3.24\n\r"
    "\xB3 eXtended Module player. (Use CRSR and ENTER)\n\r"
    "\xC3\xC4\xC4--\xF9\xFA\n\r"
    "\xB3 Device: \n\r"
    "\xC3\xC4\xC4\xC4\xC4--\xF9\xFA\n\r"
    "\xB3 Base port: \n\r"
    "\xC3\xC4\xC4\xC4\xC4\xC4\xC4--\xF9\xFA\n\r"
    "\xB3 SB IRQ   : \n\r"
    "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4--\xF9\xFA$";

// Menu texts in DeviceKind order; all 10 characters, so each covers the one before.
constexpr const char* DeviceMenu[4] = {"UltraSound$", "SB 44 mono$", "SB 22 srnd$", "No sound  $"};
constexpr uint8_t LastMenuEntry = 3;

constexpr uint16_t KeyLeft = 0x4B00;   // scan code 4Bh, character 0
constexpr uint16_t KeyRight = 0x4D00;  // scan code 4Dh, character 0
constexpr uint8_t CharEnter = 0x0D;

enum class Key : uint8_t { Left, Right, Enter, Other };

// Arrows count only with character 0 (the keypad's 4 and 6 under Num Lock give digits);
// Enter counts by its character alone (the keypad's Enter gives the same character).
Key wait_key() {
    const uint16_t key = platform::bios_wait_key();
    if (key == KeyLeft) return Key::Left;
    if (key == KeyRight) return Key::Right;
    if ((key & 0xFF) == CharEnter) return Key::Enter;
    return Key::Other;
}

struct Position {
    uint8_t Row;
    uint8_t Column;
};

uint8_t choose_device(Position field) {
    uint8_t i = 0;
    for (;;) {
        platform::bios_set_cursor(field.Row, field.Column);
        platform::dos_print_string(DeviceMenu[i]);
        switch (wait_key()) {
        case Key::Left:
            if (i > 0) --i;
            break;
        case Key::Right:
            if (i < LastMenuEntry) ++i;
            break;
        case Key::Enter: return static_cast<uint8_t>(i + 1);
        case Key::Other: break;
        }
    }
}

uint16_t choose_base_port(Position field) {
    uint8_t d = 2;
    for (;;) {
        const char text[5] = {'2', static_cast<char>('0' + d), '0', 'h', '$'};
        platform::bios_set_cursor(field.Row, field.Column);
        platform::dos_print_string(text);
        switch (wait_key()) {
        case Key::Left:
            if (d > 0) --d;
            break;
        case Key::Right:
            if (d < 9) ++d;
            break;
        case Key::Enter: return static_cast<uint16_t>(0x200 + 16 * d);
        case Key::Other: break;
        }
    }
}

uint8_t choose_irq(Position field) {
    uint8_t q = 7;
    for (;;) {
        platform::bios_set_cursor(field.Row, field.Column);
        platform::dos_print_char(static_cast<uint8_t>('0' + q));
        switch (wait_key()) {
        case Key::Left:
            if (q != 3) q = static_cast<uint8_t>(q - 2);
            break;
        case Key::Right:
            if (q != 7) q = static_cast<uint8_t>(q + 2);
            break;
        case Key::Enter: return q;
        case Key::Other: break;
        }
    }
}

}  // namespace

void run_setup_dialog() {
    platform::dos_print_string(DialogBox);
    // The fields are found from where the box ended, so they stay right after their
    // labels when printing the box scrolled the screen.
    uint8_t row = 0, column = 0;
    platform::bios_get_cursor(row, column);
    const Position device_field{static_cast<uint8_t>(row - 5), static_cast<uint8_t>(column - 3)};
    const Position port_field{static_cast<uint8_t>(row - 3), column};
    const Position irq_field{static_cast<uint8_t>(row - 1), column};

    DeviceConfig& config = player.Config;
    config.Device = choose_device(device_field);
    if (config.Device != DeviceNoSound) {
        config.BasePort = choose_base_port(port_field);
        if (config.Device != DeviceUltraSound) config.SbIrq = choose_irq(irq_field);
    }
    platform::bios_set_cursor(row, column);
}

}  // namespace zot
