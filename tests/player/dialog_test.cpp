#include "player/dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/program_state.h"
#include "player/player_state.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/vga.h"
#include "platform/platform.h"
#include "platform/emulated/binding.h"

namespace zot {
namespace {

// One key: its scan code and whether it is an E0-prefixed (grey) key.
struct Stroke {
    uint8_t scan;
    bool extended;
};
constexpr Stroke Left{0x4B, true};
constexpr Stroke Right{0x4D, true};
constexpr Stroke Up{0x48, true};
constexpr Stroke Down{0x50, true};
constexpr Stroke Enter{0x1C, false};
constexpr Stroke KeypadEnter{0x1C, true};
constexpr Stroke KeypadLeft{0x4B, false};   // keypad 4: '4' with Num Lock on
constexpr Stroke KeypadRight{0x4D, false};  // keypad 6: '6' with Num Lock on
constexpr Stroke Esc{0x01, false};
constexpr Stroke LetterA{0x1E, false};

// The box exactly as the dialog prints it.
const std::string Box =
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
    "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4--\xF9\xFA";

constexpr uint8_t Untouched8 = 0xEE;
constexpr uint16_t Untouched16 = 0xEEEE;

class DialogTest : public ::testing::Test, public machine::ConsoleSink {
protected:
    void console_byte(uint8_t byte) override { transcript.push_back(static_cast<char>(byte)); }

    // Runs the dialog; each key is pressed when the program waits for one. A dialog that
    // waits for more keys than given is a machine fault; one that stops early leaves keys.
    void run(const std::vector<Stroke>& keys, const char* before = nullptr) {
        m.set_console_sink(this);
        size_t next = 0;
        m.keyboard().set_wait_for_key([&] {
            if (next == keys.size()) return;
            const Stroke k = keys[next++];
            m.keyboard().queue_scan_codes(machine::Keyboard::key_stroke(k.scan, k.extended));
        });
        platform::run_program(m, [&] {
            reset_program_state();
            player.Config = {Untouched8, Untouched16, Untouched8};
            if (before) platform::dos_print_string(before);
            transcript.clear();
            run_setup_dialog();
        });
        m.keyboard().set_wait_for_key({});
        EXPECT_EQ(next, keys.size()) << "keys left over";
    }

    // Text row r of the screen, trailing blanks cut.
    std::string screen_row(int r) {
        std::string s;
        for (int c = 0; c < machine::TextColumns; ++c)
            s.push_back(static_cast<char>(m.vga().state().text[(r * machine::TextColumns + c) * 2]));
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
    std::string screen(int r, int column, int count) {
        std::string s;
        for (int c = column; c < column + count; ++c)
            s.push_back(static_cast<char>(m.vga().state().text[(r * machine::TextColumns + c) * 2]));
        return s;
    }

    machine::Machine m;
    std::string transcript;
};

TEST_F(DialogTest, BoxAndDefaultsWithEnterAtOnce) {
    run({Enter, Enter});
    EXPECT_EQ(player.Config.Device, DeviceUltraSound);
    EXPECT_EQ(player.Config.BasePort, 0x220);
    EXPECT_EQ(player.Config.SbIrq, Untouched8);  // the UltraSound asks no IRQ
    EXPECT_EQ(transcript, Box + "UltraSound" + "220h");
    // A fresh screen: the box's first line break leaves row 0 empty.
    const std::vector<std::string> rows = {
        "",
        "\xDA--\xF9\xFA",
        "\xB3 ZOT v3.24",
        "\xB3 eXtended Module player. (Use CRSR and ENTER)",
        "\xC3\xC4\xC4--\xF9\xFA",
        "\xB3 Device: UltraSound",
        "\xC3\xC4\xC4\xC4\xC4--\xF9\xFA",
        "\xB3 Base port: 220h",
        "\xC3\xC4\xC4\xC4\xC4\xC4\xC4--\xF9\xFA",
        "\xB3 SB IRQ   :",
        "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4--\xF9\xFA",
    };
    for (int r = 0; r < 25; ++r) EXPECT_EQ(screen_row(r), r < int(rows.size()) ? rows[r] : "") << "row " << r;
    // The cursor ends after the box's bottom line.
    EXPECT_EQ(m.vga().state().cursor_row, 10);
    EXPECT_EQ(m.vga().state().cursor_column, 13);
}

TEST_F(DialogTest, KeySequences) {
    struct Case {
        const char* what;
        std::vector<Stroke> keys;
        uint8_t device;
        uint16_t port;
        uint8_t irq;
        std::string printed;  // what follows the box
        std::string device_field, port_field, irq_field;
    };
    const Case cases[] = {
        {"three Rights: No sound asks nothing", {Right, Right, Right, Enter}, DeviceNoSound, Untouched16, Untouched8,
         "UltraSoundSB 44 monoSB 22 srndNo sound  ", "No sound  ", "    ", " "},
        {"Left at the first entry", {Left, Enter, Enter}, DeviceUltraSound, 0x220, Untouched8,
         "UltraSoundUltraSound220h", "UltraSound", "220h", " "},
        {"Right at the last entry", {Right, Right, Right, Right, Enter}, DeviceNoSound, Untouched16, Untouched8,
         "UltraSoundSB 44 monoSB 22 srndNo sound  No sound  ", "No sound  ", "    ", " "},
        {"port digit 0 and Left at it", {Right, Enter, Left, Left, Left, Enter, Enter}, DeviceSb44Mono, 0x200, 7,
         "UltraSoundSB 44 mono220h210h200h200h7", "SB 44 mono", "200h", "7"},
        {"port digit 9 and Right at it",
         {Enter, Right, Right, Right, Right, Right, Right, Right, Right, Enter}, DeviceUltraSound, 0x290, Untouched8,
         "UltraSound220h230h240h250h260h270h280h290h290h", "UltraSound", "290h", " "},
        {"port 250h", {Enter, Right, Right, Right, Enter}, DeviceUltraSound, 0x250, Untouched8,
         "UltraSound220h230h240h250h", "UltraSound", "250h", " "},
        {"IRQ down to 3 and Left at it", {Right, Right, Enter, Enter, Left, Left, Left, Enter}, DeviceSb22Srnd, 0x220, 3,
         "UltraSoundSB 44 monoSB 22 srnd220h7533", "SB 22 srnd", "220h", "3"},
        {"IRQ Right at 7, then 5 and back", {Right, Enter, Enter, Right, Left, Right, Right, Enter}, DeviceSb44Mono,
         0x220, 7, "UltraSoundSB 44 mono220h77577", "SB 44 mono", "220h", "7"},
        {"ignored keys: Up, Down, Esc, a letter, keypad 4 and 6; keypad Enter confirms",
         {Up, Down, Esc, LetterA, KeypadRight, KeypadLeft, KeypadEnter, KeypadRight, Up, KeypadEnter}, DeviceUltraSound,
         0x220, Untouched8, "UltraSoundUltraSoundUltraSoundUltraSoundUltraSoundUltraSoundUltraSound220h220h220h",
         "UltraSound", "220h", " "},
        {"ignored keys at the IRQ", {Right, Enter, Enter, KeypadLeft, Down, Esc, Enter}, DeviceSb44Mono, 0x220, 7,
         "UltraSoundSB 44 mono220h7777", "SB 44 mono", "220h", "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run(c.keys);
        EXPECT_EQ(player.Config.Device, c.device);
        EXPECT_EQ(player.Config.BasePort, c.port);
        EXPECT_EQ(player.Config.SbIrq, c.irq);
        EXPECT_EQ(transcript, Box + c.printed);
        // The cases share one machine: each box is printed below the one before (and
        // scrolls once the screen is full), so the fields are found from the end position.
        const int r = m.vga().state().cursor_row;
        EXPECT_EQ(m.vga().state().cursor_column, 13);
        EXPECT_EQ(screen(r - 5, 10, 10), c.device_field);
        EXPECT_EQ(screen(r - 3, 13, 4), c.port_field);
        EXPECT_EQ(screen(r - 1, 13, 1), c.irq_field);
    }
}

TEST_F(DialogTest, FieldsFollowTheBoxWhenPrintingItScrolled) {
    // 30 line breaks first: the cursor stands on the bottom row and the box scrolls the
    // screen by 10 lines.
    std::string full;
    for (int i = 0; i < 30; ++i) full += "line\n\r";
    full += "$";
    run({Right, Enter, Right, Right, Right, Enter, Left, Enter}, full.c_str());
    EXPECT_EQ(player.Config.Device, DeviceSb44Mono);
    EXPECT_EQ(player.Config.BasePort, 0x250);
    EXPECT_EQ(player.Config.SbIrq, 5);
    EXPECT_EQ(m.vga().state().cursor_row, 24);
    EXPECT_EQ(m.vga().state().cursor_column, 13);
    EXPECT_EQ(screen_row(13), "line");
    EXPECT_EQ(screen_row(14), "");
    EXPECT_EQ(screen_row(15), "\xDA--\xF9\xFA");
    EXPECT_EQ(screen_row(19), "\xB3 Device: SB 44 mono");
    EXPECT_EQ(screen_row(21), "\xB3 Base port: 250h");
    EXPECT_EQ(screen_row(23), "\xB3 SB IRQ   : 5");
    EXPECT_EQ(screen_row(24), "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4--\xF9\xFA");
}

}  // namespace
}  // namespace zot
