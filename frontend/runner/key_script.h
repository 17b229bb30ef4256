// Key presses for a run: a script such as "Right Enter Esc@12.5s" turned into PC scan
// codes (set 1, make and break, E0-prefixed for the extended keys) at the emulated
// keyboard controller, and the key sequences that answer the setup dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "machine/clock.h"

namespace machine {
class Machine;
}

namespace frontend {

// A key script or a dialog answer that cannot be understood; the message says why.
class KeyScriptError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

struct Key {
    std::string name;       // as the script names it
    uint8_t scan_code = 0;  // make code, set 1
    bool extended = false;  // sent with the E0 prefix
    bool operator==(const Key&) const = default;
};

struct KeyPress {
    Key key;
    // The virtual time of the press; none: when the program next waits for a key.
    std::optional<machine::Ticks> at;
    bool operator==(const KeyPress&) const = default;
};

// A key by name: Left Right Up Down (the grey cursor keys), Enter, KpEnter, Esc, Space,
// Tab, Backspace, Kp0-Kp9 (the keypad), F1-F10, and single letters and digits. Case does
// not matter. Nothing for an unknown name.
std::optional<Key> key_by_name(std::string_view name);

// The bytes the keyboard sends for one stroke: make, then break (each E0-prefixed for
// an extended key).
std::vector<uint8_t> key_stroke_bytes(const Key& key);

// "12.5s", "12.5", "800ms": a virtual time, exact to the microsecond.
machine::Ticks parse_virtual_time(std::string_view text);

// Blank- or comma-separated presses, each a key name with an optional "@time".
std::vector<KeyPress> parse_key_script(std::string_view text);

// The setup dialog's answers as the command line gives them.
enum class DialogDevice : uint8_t { UltraSound = 0, Sb44 = 1, Sb22 = 2, NoSound = 3 };

struct DialogAnswer {
    std::optional<DialogDevice> device;  // none: the dialog's default (UltraSound)
    std::optional<uint16_t> port;        // 0x200 + 16 * d; none: the default 220h
    std::optional<uint8_t> irq;          // 3, 5 or 7; none: the default 7
};

// "ultrasound", "sb44", "sb22", "none".
DialogDevice parse_dialog_device(std::string_view text);
// "220", "2A0"... as the dialog shows it, also with a trailing "h" or a leading "0x".
uint16_t parse_dialog_port(std::string_view text);
uint8_t parse_dialog_irq(std::string_view text);

// The keys that give these answers, pressed as the dialog asks: Right from UltraSound to
// the device, Enter; Left or Right from digit 2 to the port's digit, Enter; Left from
// IRQ 7 to the chosen one, Enter. A port for No sound or an IRQ for a device that is not
// a Sound Blaster is an error (the dialog never asks for it).
std::vector<KeyPress> dialog_keys(const DialogAnswer& answer);

// The answers the dialog took from the keys the program read through the BIOS (int 16h:
// scan code high, character low), as the dialog reads them: the grey Left and Right move
// (as far as the menu goes), Enter takes; other keys change nothing. Every field is set
// that the dialog asked; none when the keys ended before the dialog did.
std::optional<DialogAnswer> dialog_answer_of_keys(const std::vector<uint16_t>& bios_keys);

// The options that give that answer: "ultrasound", "sb44", "sb22" or "none"; the port as
// the dialog shows it ("240"), the IRQ ("5").
std::string dialog_device_name(DialogDevice device);

// Presses a script's keys on a machine: timed presses at their time; the others, in
// their order, each when the program waits for a key (BIOS int 16h) with nothing to
// read. A program that waits when no such key is left gets Enter, taking what the dialog
// shows, when `answer_with_enter` is set (up to a limit, so that a program that waits
// for ever still ends with the machine's "none will come" fault).
class KeyFeeder {
public:
    static constexpr int MaxEnterAnswers = 16;

    KeyFeeder(machine::Machine& machine, std::vector<KeyPress> script, bool answer_with_enter);
    KeyFeeder(const KeyFeeder&) = delete;
    KeyFeeder& operator=(const KeyFeeder&) = delete;
    ~KeyFeeder();

    // Presses a key now (a window front end's live input).
    void press_now(const Key& key);
    size_t untimed_left() const { return untimed_.size() - next_untimed_; }

private:
    void program_waits();

    machine::Machine& machine_;
    std::vector<KeyPress> untimed_;
    size_t next_untimed_ = 0;
    bool answer_with_enter_;
    int enter_answers_ = 0;
};

// For a front end with a person at the keyboard (the window, the web page): a program
// waiting for a key gets the script's keys first (the feeder's hook); when there are
// none, the machine idles on, its display refreshes pacing it, until a key has been typed
// or `attached` turns false.
void wait_for_typed_keys(machine::Machine& machine, std::function<bool()> attached);

}  // namespace frontend
