/*
 * Checks how key names, timed scripts, dialog answers and command-line options turn into key
 * presses, and what the setup dialog does with them. The first tests compare the presses and their
 * keyboard bytes directly. The later ones put a KeyFeeder on an emulated machine, run the dialog
 * there and read its choice from zot::player.Config. That state is global, so it is reset before
 * each run, and the feeder has to exist before run_program starts. dialog_answer_of_keys goes the
 * other way, from the keys the dialog read back to the answer.
 */
#include "frontend/runner/key_script.h"

#include <gtest/gtest.h>

#include "frontend/runner/run_settings.h"
#include "host/program_state.h"
#include "machine/bios.h"
#include "machine/machine.h"
#include "platform/emulated/binding.h"
#include "player/dialog.h"
#include "player/player_state.h"

namespace frontend {
namespace {

using machine::ClockRateHz;

// The scan code alone does not identify a key: Left and Kp4 share 0x4B, Enter and KpEnter share
// 0x1C, and extended tells them apart.
struct NamedScan {
    const char* name;
    uint8_t scan;
    bool extended;
};

TEST(KeyScript, NamesGiveSetOneScanCodesWithTheGreyKeysExtended) {
    const NamedScan cases[] = {
        {"Left", 0x4B, true},     {"Right", 0x4D, true}, {"Up", 0x48, true},  {"Down", 0x50, true},
        {"Enter", 0x1C, false},   {"KpEnter", 0x1C, true}, {"Kp4", 0x4B, false}, {"Kp6", 0x4D, false},
        {"Esc", 0x01, false},     {"esc", 0x01, false},  {"a", 0x1E, false},  {"Z", 0x2C, false},
        {"q", 0x10, false},       {"m", 0x32, false},    {"1", 0x02, false},  {"9", 0x0A, false},
        {"0", 0x0B, false},       {"Space", 0x39, false},
    };
    for (const NamedScan& c : cases) {
        const auto key = key_by_name(c.name);
        // The loop must stop here for an unknown name, since the next lines dereference the
        // result.
        ASSERT_TRUE(key) << c.name;
        EXPECT_EQ(key->scan_code, c.scan) << c.name;
        EXPECT_EQ(key->extended, c.extended) << c.name;
    }
    // A name that is not known, empty ones included, gives no key and does not throw.
    EXPECT_FALSE(key_by_name("Foo"));
    EXPECT_FALSE(key_by_name(""));
    EXPECT_FALSE(key_by_name("!"));
}

// The break code is the make code with bit 7 set, 0x4D | 0x80 = 0xCD. An extended key sends E0
// before both halves, not just the first.
TEST(KeyScript, AStrokeIsMakeThenBreakEachWithItsPrefix) {
    EXPECT_EQ(key_stroke_bytes(*key_by_name("Right")), (std::vector<uint8_t>{0xE0, 0x4D, 0xE0, 0xCD}));
    EXPECT_EQ(key_stroke_bytes(*key_by_name("KpEnter")), (std::vector<uint8_t>{0xE0, 0x1C, 0xE0, 0x9C}));
    EXPECT_EQ(key_stroke_bytes(*key_by_name("Kp6")), (std::vector<uint8_t>{0x4D, 0xCD}));
    EXPECT_EQ(key_stroke_bytes(*key_by_name("Esc")), (std::vector<uint8_t>{0x01, 0x81}));
}

TEST(KeyScript, ScriptWithTimes) {
    // Spaces, repeated or not, and commas part the presses. A time follows @ in s or ms, and a
    // bare number such as a@2 is in seconds; with no @ the press has no time at all, which differs
    // from time zero.
    const auto presses = parse_key_script("Right Enter  Esc@12.5s,Kp4@800ms a@2");
    ASSERT_EQ(presses.size(), 5u);
    EXPECT_EQ(presses[0].key.scan_code, 0x4D);
    EXPECT_FALSE(presses[0].at);
    EXPECT_FALSE(presses[1].at);
    // 12.5 s of 596,591,000,000 units; 0.8 s; 2 s.
    EXPECT_EQ(presses[2].at, ClockRateHz * 25 / 2);
    // Multiplying first keeps the integer exact: 596,591,000,000 * 8 / 10 is 477,272,800,000,
    // while 8 / 10 on its own would be 0.
    EXPECT_EQ(presses[3].at, ClockRateHz * 8 / 10);
    EXPECT_EQ(presses[4].at, ClockRateHz * 2);
    EXPECT_TRUE(parse_key_script("").empty());
    EXPECT_EQ(parse_virtual_time("0.000001"), machine::UnitsPerMicrosecond);
}

TEST(KeyScript, BadScriptsSayWhy) {
    // In turn: an unknown key, no time, two points, letters for a number, no digit after the
    // point, too many decimals, and text left over after the unit.
    for (const char* script : {"Foo", "Esc@", "Esc@1.2.3", "Esc@abc", "Esc@1.", "Esc@1.0000001s", "Esc@0.5msx"}) {
        EXPECT_THROW(parse_key_script(script), KeyScriptError) << script;
    }
    try {
        parse_key_script("Right Bogus");
    } catch (const KeyScriptError& e) {
        EXPECT_NE(std::string(e.what()).find("Bogus"), std::string::npos);
    }
}

// Only the names are joined, so times do not show in the comparisons; an empty list gives an empty
// string.
std::string names(const std::vector<KeyPress>& keys) {
    std::string s;
    for (const KeyPress& k : keys) s += (s.empty() ? "" : " ") + k.key.name;
    return s;
}

TEST(DialogAnswers, KeysWalkFromTheDialogsDefaults) {
    struct Case {
        DialogAnswer answer;
        const char* keys;
    };
    // The dialog opens on UltraSound, port 220h, IRQ 7. Each port step is 10h, so 290h takes (290h
    // - 220h) / 10h = 7 Rights; IRQs run 3, 5, 7, so 5 is one Left and 3 is two. UltraSound has no
    // IRQ question, and No sound ends at the first Enter.
    const Case cases[] = {
        {{}, "Enter Enter"},
        {{DialogDevice::UltraSound, 0x240, {}}, "Enter Right Right Enter"},
        {{DialogDevice::UltraSound, 0x200, {}}, "Enter Left Left Enter"},
        {{DialogDevice::Sb44, {}, {}}, "Right Enter Enter Enter"},
        {{DialogDevice::Sb44, 0x290, 5}, "Right Enter Right Right Right Right Right Right Right Enter Left Enter"},
        {{DialogDevice::Sb22, 0x200, 3}, "Right Right Enter Left Left Enter Left Left Enter"},
        {{DialogDevice::Sb22, 0x220, 7}, "Right Right Enter Enter Enter"},
        {{DialogDevice::NoSound, {}, {}}, "Right Right Right Enter"},
    };
    for (const Case& c : cases) {
        const auto keys = dialog_keys(c.answer);
        EXPECT_EQ(names(keys), c.keys);
        for (const KeyPress& k : keys) EXPECT_FALSE(k.at);
    }
    // An answer to a question the chosen device never asks is refused, not dropped.
    EXPECT_THROW(dialog_keys({DialogDevice::NoSound, 0x220, {}}), KeyScriptError);
    EXPECT_THROW(dialog_keys({DialogDevice::UltraSound, {}, 5}), KeyScriptError);
    EXPECT_THROW(dialog_keys({DialogDevice::NoSound, {}, 7}), KeyScriptError);
}

TEST(DialogAnswers, OptionTexts) {
    EXPECT_EQ(parse_dialog_device("ultrasound"), DialogDevice::UltraSound);
    EXPECT_EQ(parse_dialog_device("SB44"), DialogDevice::Sb44);
    EXPECT_EQ(parse_dialog_device("sb22"), DialogDevice::Sb22);
    EXPECT_EQ(parse_dialog_device("none"), DialogDevice::NoSound);
    EXPECT_THROW(parse_dialog_device("adlib"), KeyScriptError);
    // Ports are read as hexadecimal with or without the h or 0x mark, so "220" is 0x220.
    EXPECT_EQ(parse_dialog_port("220"), 0x220);
    EXPECT_EQ(parse_dialog_port("290h"), 0x290);
    EXPECT_EQ(parse_dialog_port("0x200"), 0x200);
    // 2A0 and 300 lie past 290h, and 245 falls between two of the dialog's 10h steps.
    for (const char* bad : {"2A0", "245", "300", "22", "", "0x"}) EXPECT_THROW(parse_dialog_port(bad), KeyScriptError) << bad;
    EXPECT_EQ(parse_dialog_irq("5"), 5);
    for (const char* bad : {"2", "4", "10", ""}) EXPECT_THROW(parse_dialog_irq(bad), KeyScriptError) << bad;
}

// The command line's dialog answers: the port and IRQ not given are those of the
// machine's card for the chosen device.
TEST(DialogAnswers, CommandLineAnswersFollowTheMachinesCards) {
    struct Case {
        RunArguments arguments;
        const char* keys;
    };
    RunArguments none;
    RunArguments sb;
    sb.device = "sb44";
    sb.sb_port = "240";
    sb.sb_irq = "5";
    RunArguments no_gus;
    no_gus.no_gus = true;
    RunArguments no_cards = no_gus;
    no_cards.no_sb = true;
    RunArguments moved_gus;
    moved_gus.gus_port = "260";
    RunArguments explicit_port;
    explicit_port.port = "210";
    RunArguments own_keys;
    own_keys.keys = "Right Enter Esc@3s";
    // A script with only timed keys does not answer the dialog, so the answer's keys are put in
    // front of it; own_keys starts with untimed ones and stands alone.
    RunArguments timed_only;
    timed_only.keys = "Esc@3s";
    const Case cases[] = {
        {none, "Enter Right Right Enter"},        // UltraSound at the card's 240h
        {sb, "Right Enter Right Right Enter Left Enter"},
        {no_gus, "Right Enter Enter Enter"},      // no UltraSound: the Sound Blaster, at its 220h IRQ 7
        {no_cards, "Right Right Right Enter"},    // no card at all: No sound
        {moved_gus, "Enter Right Right Right Right Enter"},
        {explicit_port, "Enter Left Enter"},
        {own_keys, "Right Enter Esc"},            // the script answers the dialog itself
        {timed_only, "Enter Right Right Enter Esc"},
    };
    for (const Case& c : cases) EXPECT_EQ(names(make_run_settings(c.arguments, false).keys), c.keys);
    // At a window the user answers, unless the options say otherwise.
    EXPECT_EQ(names(make_run_settings(none, true).keys), "");
    EXPECT_FALSE(make_run_settings(none, true).answer_with_enter);
    // Naming a device, or taking a card out as in the next check, counts as answering, so the keys
    // are made even at a window.
    EXPECT_EQ(names(make_run_settings(sb, true).keys), "Right Enter Right Right Enter Left Enter");
    EXPECT_EQ(names(make_run_settings(no_gus, true).keys), "Right Enter Enter Enter");
    // --device gus is the UltraSound, as the card options name it.
    RunArguments gus;
    gus.device = "gus";
    EXPECT_EQ(names(make_run_settings(gus, false).keys), "Enter Right Right Enter");
}

// The keys reach the program's dialog through the keyboard controller and the BIOS: the
// keypad's 6 is not an arrow for it, the grey Right is, and the keypad's Enter confirms.
TEST(KeyFeeder, ScriptAnswersTheSetupDialogThroughTheKeyboard) {
    // The dialog's choice is kept in global state, and an earlier test's answer must not remain.
    zot::reset_program_state();
    machine::Machine m;
    // Kp6 is ignored, Right moves to the second device, Left takes the port from 220h to 210h, and
    // the last Left takes IRQ 7 to 5. The false means no Enter is supplied once the script runs
    // out.
    KeyFeeder feeder(m, parse_key_script("Kp6 Right Enter Left KpEnter Left Enter"), false);
    platform::run_program(m, [] { zot::run_setup_dialog(); });
    EXPECT_EQ(zot::player.Config.Device, zot::DeviceSb44Mono);
    EXPECT_EQ(zot::player.Config.BasePort, 0x210);
    EXPECT_EQ(zot::player.Config.SbIrq, 5);
    EXPECT_EQ(feeder.untimed_left(), 0u);
}

// The answer kept from the keys the dialog read is the one it took, however the keys
// walked it: past the ends of each field, with keys it ignores, with the keypad's
// digits (which are not arrows) and Enter; none while the dialog still asks.
TEST(DialogAnswers, TheAnswerKeptFromTheKeysReadIsTheDialogs) {
    // Nine Rights go two past 290h. In the fourth script five Rights must stop at No sound, the
    // fourth choice: if they wrapped round, one Enter would not end the dialog.
    const char* scripts[] = {
        "Enter Enter",
        "Left Left Enter Right Right Right Right Right Right Right Right Right Enter",
        "Kp6 x Right Enter Left KpEnter Left Enter",
        "Right Right Right Right Right Enter",
        "Right Right Left Right Enter Space Enter Left Left Left Right Enter",
        "Right Enter Kp4 Left Left Left Enter Left Left Left Left Enter",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        zot::reset_program_state();
        machine::Machine m;
        std::vector<uint16_t> read;
        // The observer records what the program reads from the BIOS, not what the feeder sends, so
        // the answer is worked out from the dialog's own input.
        m.bios().set_key_read_observer([&read](uint16_t key) { read.push_back(key); });
        KeyFeeder feeder(m, parse_key_script(script), false);
        platform::run_program(m, [] { zot::run_setup_dialog(); });
        const std::optional<DialogAnswer> answer = dialog_answer_of_keys(read);
        ASSERT_TRUE(answer);
        const zot::DeviceConfig& chosen = zot::player.Config;
        // The enum counts from 0 and Config.Device from 1. An answer without a device stands for
        // the default, UltraSound.
        EXPECT_EQ(static_cast<int>(answer->device.value_or(DialogDevice::UltraSound)) + 1, chosen.Device);
        if (chosen.Device != zot::DeviceNoSound) EXPECT_EQ(answer->port, chosen.BasePort);
        else EXPECT_FALSE(answer->port);
        if (chosen.Device == zot::DeviceSb44Mono || chosen.Device == zot::DeviceSb22Srnd)
            EXPECT_EQ(answer->irq, chosen.SbIrq);
        else EXPECT_FALSE(answer->irq);
        // The dialog ends on an Enter, so without it the same keys are an unfinished answer and
        // must give none.
        read.pop_back();
        EXPECT_FALSE(dialog_answer_of_keys(read)) << "the last Enter missing";
    }
}

TEST(KeyFeeder, WaitsWithNoKeyLeftAreAnsweredWithEnterOrFault) {
    zot::reset_program_state();
    {
        machine::Machine m;
        // With no keys and true, each wait gets an Enter, which accepts the defaults.
        KeyFeeder feeder(m, {}, true);
        platform::run_program(m, [] { zot::run_setup_dialog(); });
        EXPECT_EQ(zot::player.Config.Device, zot::DeviceUltraSound);
        EXPECT_EQ(zot::player.Config.BasePort, 0x220);
    }
    zot::reset_program_state();
    machine::Machine m;
    // Right is used up and the dialog still waits. With false that wait ends in a MachineFault, so
    // a script that is too short cannot hang the run.
    KeyFeeder feeder(m, parse_key_script("Right"), false);
    EXPECT_THROW(platform::run_program(m, [] { zot::run_setup_dialog(); }), machine::MachineFault);
}

}  // namespace
}  // namespace frontend
