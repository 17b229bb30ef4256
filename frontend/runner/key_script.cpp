/*
 * Turns text into key presses and feeds them to an emulated keyboard, and translates between setup
 * dialog answers and the keys that give them. The parsers throw KeyScriptError on text they cannot
 * read, while key_by_name returns nothing. A KeyFeeder schedules timed presses at once and hands
 * out the others through the keyboard's wait-for-key hook. wait_for_typed_keys wraps the hook it
 * finds, so it must be called after the feeder is made, whose constructor replaces the hook.
 */
#include "frontend/runner/key_script.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "machine/bios.h"
#include "machine/keyboard.h"
#include "machine/machine.h"

namespace frontend {
namespace {

struct NamedKey {
    const char* name;
    uint8_t scan_code;
    bool extended;
};

// Scan code set 1.
constexpr std::array<NamedKey, 34> NamedKeys{{
    {"Esc", 0x01, false},       {"Enter", 0x1C, false},    {"KpEnter", 0x1C, true},
    {"Left", 0x4B, true},       {"Right", 0x4D, true},     {"Up", 0x48, true},
    {"Down", 0x50, true},       {"Space", 0x39, false},    {"Tab", 0x0F, false},
    {"Backspace", 0x0E, false}, {"Kp0", 0x52, false},      {"Kp1", 0x4F, false},
    {"Kp2", 0x50, false},       {"Kp3", 0x51, false},      {"Kp4", 0x4B, false},
    {"Kp5", 0x4C, false},       {"Kp6", 0x4D, false},      {"Kp7", 0x47, false},
    {"Kp8", 0x48, false},       {"Kp9", 0x49, false},      {"F1", 0x3B, false},
    {"F2", 0x3C, false},        {"F3", 0x3D, false},       {"F4", 0x3E, false},
    {"F5", 0x3F, false},        {"F6", 0x40, false},       {"F7", 0x41, false},
    {"F8", 0x42, false},        {"F9", 0x43, false},       {"F10", 0x44, false},
    {"Escape", 0x01, false},    {"Return", 0x1C, false},   {"Minus", 0x0C, false},
    {"Equals", 0x0D, false},
}};

// The letter rows of the main block, in scan code order.
constexpr std::string_view LetterRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
// The make code of each row's first letter; the others follow by position, so "d", at index 2 of
// the second row, is 0x1E + 2 = 0x20.
constexpr uint8_t LetterRowStart[] = {0x10, 0x1E, 0x2C};

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::optional<uint8_t> single_character_scan(char c) {
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower >= '1' && lower <= '9') return static_cast<uint8_t>(0x02 + (lower - '1'));
    if (lower == '0') return uint8_t{0x0B};
    for (int row = 0; row < 3; ++row) {
        const size_t at = LetterRows[row].find(lower);
        if (at != std::string_view::npos) return static_cast<uint8_t>(LetterRowStart[row] + at);
    }
    return std::nullopt;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

KeyPress press(const char* name) { return KeyPress{*key_by_name(name), std::nullopt}; }

void repeat(std::vector<KeyPress>& keys, const char* name, int count) {
    for (int i = 0; i < count; ++i) keys.push_back(press(name));
}

}  // namespace

// The returned Key keeps the caller's spelling, and its comparison includes the name, so "enter"
// and "Enter" give the same codes but unequal keys.
std::optional<Key> key_by_name(std::string_view name) {
    for (const NamedKey& k : NamedKeys)
        if (same_name(name, k.name)) return Key{std::string(name), k.scan_code, k.extended};
    if (name.size() == 1)
        if (const auto scan = single_character_scan(name[0])) return Key{std::string(name), *scan, false};
    return std::nullopt;
}

std::vector<uint8_t> key_stroke_bytes(const Key& key) {
    return machine::Keyboard::key_stroke(key.scan_code, key.extended);
}

// Works in whole microseconds, with no floating point to round: "12.5s" gives 12 * 1,000,000 + 5 *
// 100,000 = 12,500,000 and "800ms" gives 800 * 1,000 = 800,000, which the last line scales to
// Ticks.
machine::Ticks parse_virtual_time(std::string_view text) {
    const std::string shown(text);
    text = trim(text);
    uint64_t unit_micro = 1'000'000;  // seconds
    int max_fraction_digits = 6;
    // "ms" is tested first because it also ends in "s"; taken as seconds, it would leave an "m"
    // that the digit check refuses.
    if (text.size() >= 2 && same_name(text.substr(text.size() - 2), "ms")) {
        text.remove_suffix(2);
        unit_micro = 1'000;
        max_fraction_digits = 3;
    } else if (!text.empty() && (text.back() == 's' || text.back() == 'S')) {
        text.remove_suffix(1);
    }
    const size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    auto digits_only = [](std::string_view s) {
        for (char c : s)
            if (c < '0' || c > '9') return false;
        return true;
    };
    // ".5" passes with an empty whole part, but "12.", a lone point and an empty text do not. A
    // sign is refused too.
    if ((whole.empty() && fraction.empty()) || !digits_only(whole) || !digits_only(fraction) ||
        (dot != std::string_view::npos && fraction.empty()))
        throw KeyScriptError("\"" + shown + "\" is not a time (write it as 12.5s, 12.5 or 800ms)");
    // Nine digits at most keep the microseconds below 10^15, well inside 64 bits. Leading zeros
    // count as digits.
    if (whole.size() > 9) throw KeyScriptError("\"" + shown + "\" is too far off");
    if (static_cast<int>(fraction.size()) > max_fraction_digits)
        throw KeyScriptError("\"" + shown + "\" is finer than a microsecond");
    uint64_t micro = 0;
    for (char c : whole) micro = micro * 10 + static_cast<uint64_t>(c - '0');
    micro *= unit_micro;
    // Each digit is worth a tenth of the one before: "1.25ms" gives 1,000 + 2 * 100 + 5 * 10 =
    // 1,250. The limit on digits keeps scale from falling to 0, which would drop digits silently.
    uint64_t scale = unit_micro;
    for (char c : fraction) {
        scale /= 10;
        micro += static_cast<uint64_t>(c - '0') * scale;
    }
    return micro * machine::UnitsPerMicrosecond;
}

// Splits at blanks and commas before looking for "@", so a press cannot have blanks inside.
// Presses come back in script order, timed and untimed mixed; an empty script gives an empty list.
std::vector<KeyPress> parse_key_script(std::string_view text) {
    std::vector<KeyPress> presses;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = start;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != ',') ++end;
        const std::string_view word = text.substr(start, end - start);
        start = end + 1;
        if (word.empty()) continue;
        const size_t at = word.find('@');
        const std::string_view name = word.substr(0, at);
        const auto key = key_by_name(name);
        if (!key)
            throw KeyScriptError("unknown key \"" + std::string(name) +
                                 "\" (keys: Left Right Up Down Enter KpEnter Kp0-Kp9 Esc Space Tab "
                                 "Backspace F1-F10, letters and digits)");
        KeyPress p{*key, std::nullopt};
        if (at != std::string_view::npos) p.at = parse_virtual_time(word.substr(at + 1));
        presses.push_back(std::move(p));
    }
    return presses;
}

DialogDevice parse_dialog_device(std::string_view text) {
    text = trim(text);
    if (same_name(text, "ultrasound") || same_name(text, "gus")) return DialogDevice::UltraSound;
    if (same_name(text, "sb44")) return DialogDevice::Sb44;
    if (same_name(text, "sb22")) return DialogDevice::Sb22;
    if (same_name(text, "none")) return DialogDevice::NoSound;
    throw KeyScriptError("unknown device \"" + std::string(text) + "\" (ultrasound, sb44, sb22 or none)");
}

uint16_t parse_dialog_port(std::string_view text) {
    const std::string shown(trim(text));
    std::string_view t = trim(text);
    // The prefix and the suffix are dropped independently, so "240", "240h", "0x240" and "0x240h"
    // all give 0x200 + 16 * 4 = 0x240.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.remove_prefix(2);
    if (!t.empty() && (t.back() == 'h' || t.back() == 'H')) t.remove_suffix(1);
    if (t.size() == 3 && t[0] == '2' && t[1] >= '0' && t[1] <= '9' && t[2] == '0')
        return static_cast<uint16_t>(0x200 + 16 * (t[1] - '0'));
    throw KeyScriptError("the dialog offers the ports 200h to 290h (2X0 with a digit X); \"" + shown +
                         "\" is not one of them");
}

uint8_t parse_dialog_irq(std::string_view text) {
    const std::string_view t = trim(text);
    if (t == "3" || t == "5" || t == "7") return static_cast<uint8_t>(t[0] - '0');
    throw KeyScriptError("the dialog offers the IRQs 3, 5 and 7; \"" + std::string(t) + "\" is not one of them");
}

// The checks come before the first key, so an answer gives either its full sequence or an
// exception. Sb44 with port 0x240 and IRQ 5 gives Right, Enter, Right, Right, Enter, Left, Enter.
std::vector<KeyPress> dialog_keys(const DialogAnswer& answer) {
    const DialogDevice device = answer.device.value_or(DialogDevice::UltraSound);
    const bool sound_blaster = device == DialogDevice::Sb44 || device == DialogDevice::Sb22;
    if (device == DialogDevice::NoSound && answer.port)
        throw KeyScriptError("the dialog asks no port for \"No sound\"");
    if (!sound_blaster && answer.irq) throw KeyScriptError("the dialog asks an IRQ only for the Sound Blaster devices");
    // An answer can be filled in without the parsers, so the range is checked here too. Zero low
    // bits make the division below give an exact digit from 0 to 9.
    if (answer.port && (*answer.port < 0x200 || *answer.port > 0x290 || (*answer.port & 0xF) != 0))
        throw KeyScriptError("the dialog offers the ports 200h to 290h only");
    if (answer.irq && *answer.irq != 3 && *answer.irq != 5 && *answer.irq != 7)
        throw KeyScriptError("the dialog offers the IRQs 3, 5 and 7 only");

    std::vector<KeyPress> keys;
    // The enum's values are the menu positions and so the number of steps: 0 for UltraSound, 2 for
    // Sb22. Reordering them would pick the wrong device.
    repeat(keys, "Right", static_cast<int>(device));
    keys.push_back(press("Enter"));
    if (device == DialogDevice::NoSound) return keys;
    const int digit = answer.port ? (*answer.port - 0x200) / 16 : 2;
    if (digit < 2) repeat(keys, "Left", 2 - digit);
    else repeat(keys, "Right", digit - 2);
    keys.push_back(press("Enter"));
    if (!sound_blaster) return keys;
    repeat(keys, "Left", (7 - answer.irq.value_or(7)) / 2);
    keys.push_back(press("Enter"));
    return keys;
}

// Replays the keys against a model of the dialog, one field at a time. 4D00h, 1C0Dh, 4B00h, 1C0Dh,
// 1C0Dh move to Sb44 and take it, step the port digit from 2 to 1 and take 0x210, then take IRQ 7
// as it stands. Keys after the last answer are not looked at.
std::optional<DialogAnswer> dialog_answer_of_keys(const std::vector<uint16_t>& bios_keys) {
    constexpr uint16_t BiosLeft = 0x4B00, BiosRight = 0x4D00;
    constexpr uint8_t CharEnter = 0x0D;
    // Each field as the dialog walks it: its first value, its last, its step.
    struct Field {
        int value, first, last, step;
    };
    DialogAnswer answer;
    Field field{0, 0, 3, 1};  // the device menu
    int asked = 0;            // fields answered so far
    for (const uint16_t key : bios_keys) {
        // The whole word is compared, so a key with the same scan code but a character, such as
        // 4B34h for a keypad 4 typed as a digit, does not move. The value stops at either end,
        // with no wrap-around.
        if (key == BiosLeft) field.value = std::max(field.first, field.value - field.step);
        else if (key == BiosRight) field.value = std::min(field.last, field.value + field.step);
        if ((key & 0xFF) != CharEnter) continue;
        if (asked == 0) {
            answer.device = static_cast<DialogDevice>(field.value);
            if (answer.device == DialogDevice::NoSound) return answer;
            field = {2, 0, 9, 1};  // the port's digit, from 2
        } else if (asked == 1) {
            answer.port = static_cast<uint16_t>(0x200 + 16 * field.value);
            if (answer.device == DialogDevice::UltraSound) return answer;
            field = {7, 3, 7, 2};  // the IRQ, from 7
        } else {
            answer.irq = static_cast<uint8_t>(field.value);
            return answer;
        }
        ++asked;
    }
    // The keys ran out before the last field was taken; fields already answered are dropped.
    return std::nullopt;
}

std::string dialog_device_name(DialogDevice device) {
    switch (device) {
        case DialogDevice::UltraSound: return "ultrasound";
        case DialogDevice::Sb44: return "sb44";
        case DialogDevice::Sb22: return "sb22";
        case DialogDevice::NoSound: break;
    }
    return "none";
}

// Timed presses go to the scheduler and the rest queue up in script order. The events hold the
// keyboard, not the feeder, so they do not need the feeder to be alive when they fire.
KeyFeeder::KeyFeeder(machine::Machine& machine, std::vector<KeyPress> script, bool answer_with_enter)
    : machine_(machine), answer_with_enter_(answer_with_enter) {
    for (KeyPress& p : script) {
        if (!p.at) {
            untimed_.push_back(std::move(p));
            continue;
        }
        // Each timed press is an event of its own, so that it does not count as input on
        // its way while the program waits for the untimed keys.
        machine::Keyboard* keyboard = &machine_.keyboard();
        machine_.scheduler().schedule_at(*p.at, [keyboard, bytes = key_stroke_bytes(p.key)](machine::Ticks) {
            keyboard->queue_scan_codes(bytes);
        });
    }
    machine_.keyboard().set_wait_for_key([this] { program_waits(); });
}

// The hook captures this object, so it must not outlast it. Clearing it also removes a hook that
// wait_for_typed_keys has wrapped around it.
KeyFeeder::~KeyFeeder() { machine_.keyboard().set_wait_for_key(nullptr); }

void KeyFeeder::press_now(const Key& key) { machine_.keyboard().queue_scan_codes(key_stroke_bytes(key)); }

// One call presses at most one key: the script's first, then Enter up to MaxEnterAnswers times.
// After that it returns having pressed nothing.
void KeyFeeder::program_waits() {
    if (next_untimed_ < untimed_.size()) {
        press_now(untimed_[next_untimed_++].key);
        return;
    }
    if (answer_with_enter_ && enter_answers_ < MaxEnterAnswers) {
        ++enter_answers_;
        press_now(*key_by_name("Enter"));
    }
}

void wait_for_typed_keys(machine::Machine& machine, std::function<bool()> attached) {
    machine::Keyboard& keyboard = machine.keyboard();
    // The capture reads the present hook before set_wait_for_key replaces it, so the script's keys
    // still come first. The new hook refers to the machine, which must outlive it.
    keyboard.set_wait_for_key([&machine, &keyboard, attached = std::move(attached), script = keyboard.wait_for_key_hook()] {
        if (script) script();
        // As the BIOS idles, until a key has been typed (its bytes may already be
        // through the keyboard handler when this returns: the BIOS looks at its buffer).
        auto typed = [&] { return !attached() || keyboard.input_pending() || machine.bios().key_available(); };
        while (!typed()) {
            machine::Scheduler& scheduler = machine.scheduler();
            const machine::Ticks due = scheduler.next_due();
            // With nothing scheduled, the loop has no time to advance to and would only spin.
            if (due == machine::Scheduler::Never) return;
            if (due > scheduler.now()) scheduler.run_until(due);
            else scheduler.run_due();
            machine.interrupt_window();
        }
    });
}

}  // namespace frontend
