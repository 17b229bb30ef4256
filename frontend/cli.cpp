/*
 * Turns the command line into one call of a command: play, xm-info, rlz or make-data, or the show
 * when no subcommand is given. CLI11 writes each option straight into the RunArguments it was
 * bound to; make_run_settings then turns those into machine settings and a list of keys. The
 * window is opened before that step, because the settings depend on whether someone can type the
 * answers. A KeyScriptError thrown after parsing ends as a usage exit, just as an error found by
 * the parser does.
 */
#include "frontend/cli.h"

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <iostream>

#include "frontend/make_data_command.h"
#include "frontend/rlz_command.h"
#include "frontend/xm_info.h"

// The window front end (frontend/sdl/) plugs in through this header when it is built:
//   bool frontend::sdl::display_available();
//   std::unique_ptr<frontend::LiveView> frontend::sdl::open_window(std::ostream& err);
// The live view paces the machine to the wall clock at each refresh, plays the sound and
// presses the keys typed into the window; null when no window can be opened.
#if defined(KADMO_HAVE_SDL) && __has_include("frontend/sdl/sdl_front_end.h")
#include "frontend/sdl/sdl_front_end.h"
#define KADMO_WINDOW_FRONT_END 1
#endif

namespace frontend {
namespace {

// Accepts 220, 0x220 and 220h, always as hexadecimal: 220 gives 2*256 + 2*16 = 544. More than four
// digits are refused, so the value stays at or below 0xFFFF. On failure value may hold a partial
// result, so look at the return value first.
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

// The range here ends at 0x290, while parse_card_port lets a card go up to 0x2F0: a card at 0x2A0
// is valid but gets no automatic port answer.
bool dialog_offers_port(uint16_t port) { return port >= 0x200 && port <= 0x290 && (port & 0xF) == 0; }

#ifdef KADMO_WINDOW_FRONT_END
// Shared by the show's options and play's; it is read when a window is opened, after parsing.
sdl::WindowOptions window_options;  // --scale, --fullscreen, --font
#endif

// Called once for the main command and once for play, each with its own RunArguments. CLI11 keeps
// references to the fields, so a must live until parsing is over. An optional field that stays
// empty makes make_run_settings keep its default.
void add_run_options(CLI::App& app, RunArguments& a, bool pictures) {
    app.add_flag("--headless", a.headless, "No window: run in virtual time as fast as the computer allows");
#ifdef KADMO_WINDOW_FRONT_END
    sdl::add_window_options(app, window_options);
#endif
    app.add_option("--keys", a.keys,
                   "Keys to press, e.g. \"Right Enter Esc@12.5s\" (Left Right Up Down Enter KpEnter Kp0-Kp9 "
                   "Esc Space, letters, digits); @ gives the virtual time, otherwise a key is pressed when "
                   "the program next waits for one");
    app.add_option("--device", a.device, "Answer the setup dialog's device: ultrasound, sb44, sb22 or none");
    app.add_option("--port", a.port, "Answer the dialog's base port: 2X0 (200 to 290)");
    app.add_option("--irq", a.irq, "Answer the dialog's Sound Blaster IRQ: 3, 5 or 7");
    app.add_option("--gus-port", a.gus_port, "The emulated UltraSound's base port (default 240)");
    app.add_option("--gus-memory", a.gus_memory_kb, "The UltraSound's memory in KB: 256, 512, 768 or 1024")
        ->check(CLI::IsMember({256u, 512u, 768u, 1024u}));
    app.add_flag("--no-gus", a.no_gus, "No UltraSound in the machine");
    app.add_option("--sb-port", a.sb_port, "The emulated Sound Blaster's base port (default 220)");
    app.add_option("--sb-irq", a.sb_irq, "The Sound Blaster's IRQ: 3, 5 or 7 (default 7)");
    app.add_flag("--no-sb", a.no_sb, "No Sound Blaster in the machine");
    app.add_option("--cpu-speed", a.cpu_speed_percent, "Processor speed in percent of a 486-class machine")
        ->check(CLI::Range(1u, 10000u));
    app.add_option("--ram", a.ram_mb, "The machine's memory in MB (default 16)")->check(CLI::Range(2u, 256u));
    app.add_option("--seconds", a.seconds,
                   "Press Esc after this much virtual time (e.g. 30, 12.5s, 800ms); the run stops if the "
                   "program has not ended a few seconds later");
    app.add_option("--screen", a.screen, "Write the final 80x25 text screen to this file (UTF-8)");
    app.add_option("--wav", a.wav, "Write the sound card's output to this WAV file");
    app.add_option("--timeline", a.timeline, "Write a line per row read and per changed frame to this file");
    if (pictures) {
        app.add_option("--frames", a.frames, "Write a PNG of the picture into this folder whenever it changes");
        app.add_option("--video", a.video,
                       "Record the show with its sound through ffmpeg: FILE.mp4 (H.264 and AAC, for sharing) or "
                       "FILE.mkv (lossless FFV1 and FLAC)");
    }
}

#ifdef KADMO_WINDOW_FRONT_END
// Null tells the caller that the run is not interactive: --headless was given, there is no
// display, or the window could not be opened.
std::unique_ptr<LiveView> open_window_if_wanted(const RunArguments& a, std::ostream& err) {
    if (a.headless || !sdl::display_available()) return nullptr;
    return sdl::open_window(window_options, err);
}
#else
std::unique_ptr<LiveView> open_window_if_wanted(const RunArguments&, std::ostream&) { return nullptr; }
#endif

}  // namespace

// Card ports run from 0x200 to 0x2F0 in steps of 16: 2A0 gives 672, while 225 is refused for its
// last digit and 300 for its size. Throws KeyScriptError, which run_cli turns into a usage exit.
uint16_t parse_card_port(const std::string& text) {
    uint32_t value = 0;
    if (!parse_hex(text, value) || value < 0x200 || value > 0x2F0 || (value & 0xF) != 0)
        throw KeyScriptError("\"" + text + "\" is not a card port (2X0 in hexadecimal, 200 to 2F0)");
    return static_cast<uint16_t>(value);
}

// Sets up the machine first and the keys second, because the default dialog answers are taken from
// the machine's cards. interactive means that a window is open and a person can type into it.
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
    // A key without a time is pressed when the program next waits for one, so a script holding
    // such a key may be answering the dialog itself.
    bool untimed = false;
    for (const KeyPress& p : script) untimed = untimed || !p.at;
    const bool dialog_options = a.device || a.port || a.irq;
    // Dialog keys are added when a dialog option was given, or when nobody can type and the script
    // has no untimed key. An empty script has none, so a plain headless run gets the default
    // answers. With a window and no dialog option, the dialog is left to the user.
    if (dialog_options || (!interactive && !untimed)) {
        DialogAnswer answer;
        if (a.device) answer.device = parse_dialog_device(*a.device);
        // Only picks which card supplies the port and IRQ below; answer.device itself stays unset
        // when --device was not given.
        const DialogDevice device = answer.device.value_or(DialogDevice::UltraSound);
        // An explicit --port wins. Otherwise the card supplies its port only if it is in the
        // machine and the port passes dialog_offers_port; failing that, the answer has no port.
        if (a.port) {
            answer.port = parse_dialog_port(*a.port);
        } else if (device == DialogDevice::UltraSound && m.gus.present && dialog_offers_port(m.gus.base_port)) {
            answer.port = m.gus.base_port;
        } else if (is_sound_blaster(device) && m.sb.present && dialog_offers_port(m.sb.base_port)) {
            answer.port = m.sb.base_port;
        }
        if (a.irq) answer.irq = parse_dialog_irq(*a.irq);
        else if (is_sound_blaster(device) && m.sb.present) answer.irq = m.sb.irq;
        s.keys = dialog_keys(answer);
    }
    // The script goes behind the dialog's answers, so those come first in the list.
    s.keys.insert(s.keys.end(), script.begin(), script.end());
    s.answer_with_enter = !interactive;
    if (a.seconds) s.esc_at = parse_virtual_time(*a.seconds);
    s.wav_path = a.wav;
    s.frames_dir = a.frames;
    s.video_path = a.video;
    s.timeline_path = a.timeline;
    s.screen_path = a.screen;
    return s;
}

int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CLI::App app{"kadmo: the picture show and its music on a virtual PC", "kadmo"};
    app.require_subcommand(0, 1);

    RunArguments show_arguments;
    std::string show_dir = ".";
    add_run_options(app, show_arguments, true);
    app.add_option("DIR", show_dir, "The show's folder, with szia_any.uuu and data/ (default: the current folder)");

    RunArguments play_arguments;
    std::string module_path;
    uint16_t start_position = 0;
    uint16_t loops = 1;
    CLI::App* play = app.add_subcommand("play", "Play a module through the player, without the pictures");
    add_run_options(*play, play_arguments, false);
    play->add_option("FILE", module_path, "The XM module")->required();
    play->add_option("--start", start_position, "Start at this order position");
    play->add_option("--loops", loops, "Times to play the song before stopping (0: until Esc)");

    std::string xm_path;
    CLI::App* xm = app.add_subcommand("xm-info", "What the player makes of a module, and whether it loads");
    xm->add_option("FILE", xm_path, "The XM module")->required();

    CLI::App* rlz = app.add_subcommand("rlz", "RLZ picture files: encode IN OUT.rlz, decode IN.rlz OUT, info IN.rlz");
    rlz->prefix_command();

    std::string data_dir;
    CLI::App* make_data = app.add_subcommand("make-data", "Write the default show (pictures and module) into DIR");
    make_data->add_option("DIR", data_dir, "The folder to write")->required();

    // CLI11's vector overload of parse takes the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        // --help also arrives as a ParseError, with code 0; CLI11's other codes are folded into
        // ExitUsage.
        return app.exit(e, out, err) == 0 ? 0 : ExitUsage;
    }

    try {
        if (*play) {
            // The window is owned here and only lent to run_play, so it has to live until the run
            // returns.
            auto window = open_window_if_wanted(play_arguments, err);
            PlayRequest request;
            request.module = module_path;
            request.start_position = start_position;
            request.loops = loops;
            request.settings = make_run_settings(play_arguments, window != nullptr);
            return run_play(request, out, err, window.get());
        }
        if (*xm) return run_xm_info(xm_path, out, err);
        if (*rlz) return run_rlz_command(rlz->remaining(), out, err);
        if (*make_data) return run_make_data(data_dir, out, err);

        auto window = open_window_if_wanted(show_arguments, err);
        ShowRequest request;
        request.dir = show_dir;
        request.settings = make_run_settings(show_arguments, window != nullptr);
        return run_show(request, out, err, window.get());
    } catch (const KeyScriptError& e) {
        err << "kadmo: " << e.what() << "\n";
        return ExitUsage;
    }
}

int run_cli(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return run_cli(args, std::cout, std::cerr);
}

}  // namespace frontend
