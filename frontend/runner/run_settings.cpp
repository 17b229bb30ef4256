// The run options turned into the runner's settings: shared by the command line and the
// other front ends that take the same options (the web page's parameters).
#include <cstdint>
#include <string>

#include "frontend/runner/run_settings.h"

namespace frontend {
namespace {

// Takes a 0x prefix or an h suffix, not both: "0x240h" loses its prefix and then fails on the h.
// At most four digits are read, so the value stays within FFFFh. On failure `value` may hold a
// partial result.
bool parse_hex(const std::string& text, uint32_t& value) {
    std::string t = text;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
    else if (!t.empty() && (t.back() == 'h' || t.back() == 'H')) t.pop_back();
    if (t.empty() || t.size() > 4) return false;
    value = 0;
    for (char c : t) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        value = value * 16 + static_cast<uint32_t>(d);
    }
    return true;
}

bool is_sound_blaster(DialogDevice d) { return d == DialogDevice::Sb44 || d == DialogDevice::Sb22; }

// Narrower than parse_card_port, which goes up to 2F0h: a card at 2A0h is valid, but the dialog's
// port answer is then left unset.
bool dialog_offers_port(uint16_t port) { return port >= 0x200 && port <= 0x290 && (port & 0xF) == 0; }

}  // namespace

uint16_t parse_card_port(const std::string& text) {
    uint32_t value = 0;
    if (!parse_hex(text, value) || value < 0x200 || value > 0x2F0 || (value & 0xF) != 0)
        throw KeyScriptError("\"" + text + "\" is not a card port (2X0 in hexadecimal, 200 to 2F0)");
    return static_cast<uint16_t>(value);
}

DialogDevice answered_dialog_device(const RunArguments& a) {
    // A device given by name wins even when its card is taken out of the machine.
    if (a.device) return parse_dialog_device(*a.device);
    if (!a.no_gus) return DialogDevice::UltraSound;
    return a.no_sb ? DialogDevice::NoSound : DialogDevice::Sb44;
}

// The card options are read first, since the dialog's answers further down take their port and IRQ
// from the cards as configured.
RunSettings make_run_settings(const RunArguments& a, bool interactive) {
    RunSettings s;
    machine::MachineOptions& m = s.machine;
    if (a.gus_port) m.gus.base_port = parse_card_port(*a.gus_port);
    if (a.gus_memory_kb) m.gus.dram_kb = *a.gus_memory_kb;
    m.gus.present = !a.no_gus;
    if (a.sb_port) m.sb.base_port = parse_card_port(*a.sb_port);
    if (a.sb_irq) {
        const uint8_t irq = parse_dialog_irq(*a.sb_irq);
        m.sb.irq = irq;
    }
    m.sb.present = !a.no_sb;
    if (a.cpu_speed_percent) m.cpu_speed_percent = *a.cpu_speed_percent;
    if (a.ram_mb) m.ram_bytes = *a.ram_mb << 20;

    const std::vector<KeyPress> script = parse_key_script(a.keys);
    bool untimed = false;
    // One press without a time counts as answering the dialog. Timed presses alone do not, so a
    // run without a window still gets dialog keys.
    for (const KeyPress& p : script) untimed = untimed || !p.at;
    const bool dialog_options = a.device || a.port || a.irq || (a.no_gus && !untimed);
    if (dialog_options || (!interactive && !untimed)) {
        DialogAnswer answer;
        const DialogDevice device = answered_dialog_device(a);
        // UltraSound is the dialog's default, so it is answered only when --device asked for it.
        if (a.device || device != DialogDevice::UltraSound) answer.device = device;
        if (a.port) {
            answer.port = parse_dialog_port(*a.port);
        } else if (device == DialogDevice::UltraSound && m.gus.present && dialog_offers_port(m.gus.base_port)) {
            answer.port = m.gus.base_port;
        } else if (is_sound_blaster(device) && m.sb.present && dialog_offers_port(m.sb.base_port)) {
            // With --no-gus and --sb-port 240 the device is Sb44 and the answer becomes 240h.
            answer.port = m.sb.base_port;
        }
        if (a.irq) answer.irq = parse_dialog_irq(*a.irq);
        else if (is_sound_blaster(device) && m.sb.present) answer.irq = m.sb.irq;
        s.keys = dialog_keys(answer);
        s.dialog = answer;
    }
    // The script follows the dialog's keys, so --device and untimed --keys can be given together.
    s.keys.insert(s.keys.end(), script.begin(), script.end());
    s.answer_with_enter = !interactive;
    if (a.seconds) {
        s.esc_at = parse_virtual_time(*a.seconds);
        if (*s.esc_at == 0)
            throw KeyScriptError("--seconds " + *a.seconds + ": give a time after the start (e.g. 30 or 12.5s)");
    }
    // A seek to 0 is dropped, so the runner builds no seek gate and counts --seconds from the
    // start.
    if (a.seek)
        if (const machine::Ticks seek = parse_virtual_time(*a.seek); seek > 0) s.seek = seek;
    s.wav_path = a.wav;
    // --format outranks the file name: "flac" with song.wav gives FLAC, and any other value gives
    // WAV.
    s.sound_format = a.format ? (*a.format == "flac" ? SoundFormat::Flac : SoundFormat::Wav) : sound_format_of(a.wav);
    s.frames_dir = a.frames;
    s.video_path = a.video;
    s.timeline_path = a.timeline;
    s.screen_path = a.screen;
    return s;
}

}  // namespace frontend
