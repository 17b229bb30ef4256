#include "frontend/cli/cli.h"

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "frontend/commands/make_data_command.h"
#include "frontend/commands/rlz_command.h"
#include "frontend/commands/xm_info.h"
#include "frontend/live/terminal.h"
#include "frontend/runner/file_checks.h"
#include "frontend/runner/interrupt.h"

// The window front end (frontend/sdl/) plugs in through this header when it is built:
//   bool frontend::sdl::display_available();
//   std::unique_ptr<frontend::LiveView> frontend::sdl::open_window(std::ostream& err);
// The live view paces the machine to the wall clock at each refresh, plays the sound and
// presses the keys typed into the window; null when no window can be opened.
#if defined(KADMO_HAVE_SDL) && __has_include("frontend/sdl/sdl_front_end.h")
#include "frontend/sdl/sdl_front_end.h"
#include "frontend/sdl/terminal_front_end.h"
#define KADMO_WINDOW_FRONT_END 1
#endif

namespace frontend {
namespace {

// The command that started this program, as the user can type it again from here.
std::string invoked_as = "kadmo";
// Started from a terminal (standard input and error): `play` can play in real time
// without a window, and q and Esc typed there stop it.
bool from_terminal = false;

#ifdef KADMO_WINDOW_FRONT_END
sdl::WindowOptions window_options;  // --scale, --fullscreen, --font
#endif

void add_run_options(CLI::App& app, RunArguments& a, bool pictures) {
    app.add_flag("--headless", a.headless,
                 "No window and no audio device: run in virtual time as fast as the computer allows");
#ifdef KADMO_WINDOW_FRONT_END
    sdl::add_window_options(app, window_options);
#endif
    app.add_option("--keys", a.keys,
                   "Keys to press, e.g. \"Right Enter Esc@12.5s\" (Left Right Up Down Enter KpEnter Kp0-Kp9 "
                   "Esc Space, letters, digits); @ gives the virtual time, otherwise a key is pressed when "
                   "the program next waits for one");
    app.add_option("--device", a.device,
                   "Answer the setup dialog's device: ultrasound; sb44, the menu's \"SB 44 mono\" (which plays surround "
                   "pairs at 21,739 Hz); sb22, the menu's \"SB 22 srnd\" (which plays mono at 43,478 Hz); or none");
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
std::unique_ptr<LiveView> open_window_if_wanted(const RunArguments& a, std::ostream& err, bool terminal_keys = false) {
    if (a.headless || !sdl::display_available()) return nullptr;
    sdl::WindowOptions options = window_options;
    options.terminal_keys = terminal_keys;
    return sdl::open_window(options, err);
}
#else
std::unique_ptr<LiveView> open_window_if_wanted(const RunArguments&, std::ostream&, bool = false) { return nullptr; }
#endif

// The outputs the run options name, with what each is.
std::vector<NamedPath> run_outputs(const RunArguments& a) {
    return {{"the WAV file", a.wav},
            {"the timeline", a.timeline},
            {"the screen file", a.screen},
            {"the video file", a.video},
            {"the frames folder", a.frames}};
}

// The path checks of a run: each output can be written, and none is an input or another
// output. Empty when all is well.
std::string run_paths_problem(const RunArguments& a, const std::vector<NamedPath>& inputs) {
    for (const NamedPath& output : run_outputs(a)) {
        if (output.path.empty()) continue;
        const std::string problem = output.what == "the frames folder" ? output_folder_problem(output.path, output.what)
                                                                       : output_file_problem(output.path, output.what);
        if (!problem.empty()) return problem;
    }
    return output_clash(run_outputs(a), inputs);
}

std::string hex_port(uint16_t port) {
    char text[8];
    std::snprintf(text, sizeof text, "%X", port);
    return text;
}

// A line for the user when the dialog's answers name a port or IRQ where the machine has
// no such card: the program then finds no card, or hears no block ends and plays silence,
// as it would on a real PC set up so. Empty when the answers match the machine.
std::string dialog_mismatch(const RunArguments& a, const machine::MachineOptions& m) {
    if (!a.device && !a.port && !a.irq) return "";
    const DialogDevice device = a.device ? parse_dialog_device(*a.device) : DialogDevice::UltraSound;
    if (device == DialogDevice::NoSound) return "";
    if (device == DialogDevice::UltraSound) {
        if (!m.gus.present) return "the dialog's answer is the UltraSound, but the machine has none (without --no-gus it has)";
        if (a.port && parse_dialog_port(*a.port) != m.gus.base_port) {
            const std::string port = hex_port(parse_dialog_port(*a.port));
            return "the dialog's answer --port " + *a.port + " names an UltraSound at " + port +
                   "h, but the machine's is at " + hex_port(m.gus.base_port) + "h; --gus-port " + port + " would match";
        }
        return "";
    }
    if (!m.sb.present) return "the dialog's answer is a Sound Blaster, but the machine has none (without --no-sb it has)";
    if (a.port && parse_dialog_port(*a.port) != m.sb.base_port) {
        const std::string port = hex_port(parse_dialog_port(*a.port));
        return "the dialog's answer --port " + *a.port + " names a Sound Blaster at " + port +
               "h, but the machine's is at " + hex_port(m.sb.base_port) + "h; --sb-port " + port + " would match";
    }
    if (a.irq && parse_dialog_irq(*a.irq) != m.sb.irq) {
        const std::string irq = std::to_string(parse_dialog_irq(*a.irq));
        return "the dialog's answer --irq " + irq + " names IRQ " + irq + ", but the machine's Sound Blaster uses IRQ " +
               std::to_string(m.sb.irq) + " (the program will hear no block ends and play silence); --sb-irq " + irq +
               " would match";
    }
    return "";
}

// The sound device as the dialog is answered: "SB 44 mono 220h IRQ 7".
[[maybe_unused]] std::string answered_device(const RunArguments& a, const machine::MachineOptions& m) {
    const DialogDevice device = a.device ? parse_dialog_device(*a.device) : DialogDevice::UltraSound;
    switch (device) {
        case DialogDevice::UltraSound:
            return "UltraSound " + hex_port(a.port ? parse_dialog_port(*a.port) : m.gus.base_port) + "h";
        case DialogDevice::Sb44:
        case DialogDevice::Sb22:
            return std::string(device == DialogDevice::Sb44 ? "SB 44 mono " : "SB 22 srnd ") +
                   hex_port(a.port ? parse_dialog_port(*a.port) : m.sb.base_port) + "h IRQ " +
                   std::to_string(a.irq ? parse_dialog_irq(*a.irq) : m.sb.irq);
        case DialogDevice::NoSound: return "No sound";
    }
    return "";
}

// Remembers the time of the last display refresh.
class RunLength : public LiveView, public machine::VideoSink {
public:
    void attach(machine::Machine&, KeyFeeder&) override {}
    machine::VideoSink* video_sink() override { return this; }
    void display_refresh(const machine::VgaState&, machine::Ticks at) override { last_ = at; }
    machine::Ticks last() const { return last_; }

private:
    machine::Ticks last_ = 0;
};

// Whether the module's song stays on its first row for ever (see xm_info.h): `play` can
// then never see it played once, whatever the loop count.
bool never_leaves_first_row(const std::string& module) {
    std::ifstream in(module, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return song_never_leaves_its_first_row(bytes);
}

// How long `request` plays, from a run in virtual time without sound (the song's pace
// does not depend on the device); none when it plays until stopped or does not load.
[[maybe_unused]] std::optional<machine::Ticks> play_length(PlayRequest request) {
    if ((request.loops == 0 || never_leaves_first_row(request.module)) && !request.settings.esc_at) return std::nullopt;
    RunSettings quiet;
    quiet.machine = request.settings.machine;
    DialogAnswer none;
    none.device = DialogDevice::NoSound;
    quiet.keys = dialog_keys(none);
    quiet.esc_at = request.settings.esc_at;
    request.settings = quiet;
    RunLength length;
    std::ostringstream out, err;
    if (run_play(request, out, err, &length) != 0) return std::nullopt;
    return length.last();
}

bool presses_esc(const std::vector<KeyPress>& script) {
    const Key esc = *key_by_name("Esc");
    for (const KeyPress& p : script)
        if (p.key == esc) return true;
    return false;
}

// The number of order positions an XM file's header gives; none when it is too short.
std::optional<uint16_t> xm_song_length(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    uint8_t header[66] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
    if (std::memcmp(header, "Extended Module: ", 17) != 0) return std::nullopt;  // the player says what it is
    const uint16_t length = static_cast<uint16_t>(header[64] | header[65] << 8);
    if (length == 0) return std::nullopt;
    return length;
}

}  // namespace

int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CLI::App app{"kadmo: the picture show and its music on a virtual PC", "kadmo"};
    app.require_subcommand(0, 1);
    app.set_version_flag("--version", std::string("kadmo ") + KADMO_VERSION + ", built from commit " + KADMO_COMMIT);

    RunArguments show_arguments;
    std::string show_dir = ".";
    add_run_options(app, show_arguments, true);
    app.add_option("DIR", show_dir, "The show's folder, with szia_any.uuu and data/ (default: the current folder)");

    RunArguments play_arguments;
    std::vector<std::string> module_paths;
    uint16_t start_position = 0;
    uint16_t loops = 1;
    CLI::App* play = app.add_subcommand(
        "play",
        "Play modules in turn through the player, without the pictures (from a terminal without a display: in real "
        "time through the audio device, q or Esc to stop)");
    add_run_options(*play, play_arguments, false);
    play->add_option("FILE", module_paths, "The XM modules, played in turn")->required();
    play->add_option("--start", start_position, "Start at this order position");
    play->add_option("--loops", loops, "Times to play the song before stopping (0: until Esc)");

    std::string xm_path;
    CLI::App* xm = app.add_subcommand("xm-info", "What the player makes of a module, and whether it loads");
    xm->add_option("FILE", xm_path, "The XM module")->required();
    XmInfoOptions xm_options;
    xm->add_flag("--patterns", xm_options.patterns, "Also print the header fields, every pattern and every instrument");
    xm->add_option("--gus-memory", xm_options.ultrasound_kb, "The UltraSound memory the verdict is given for, in KB")
        ->check(CLI::IsMember({256, 512, 768, 1024}))
        ->default_val(1024);

    CLI::App* rlz = app.add_subcommand("rlz", "RLZ picture files: encode IN OUT.rlz, decode IN.rlz OUT, info IN.rlz");
    rlz->prefix_command();

    std::string data_dir;
    bool force = false;
    CLI::App* make_data = app.add_subcommand("make-data", "Write the default show (pictures and module) into DIR");
    make_data->add_option("DIR", data_dir, "The folder to write")->required();
    make_data->add_flag("--force", force, "Replace the show that DIR already holds");

    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        return app.exit(e, out, err) == 0 ? 0 : ExitUsage;
    }

    const auto usage_error = [&err](const std::string& message) {
        err << "kadmo: " << message << "\n";
        return ExitUsage;
    };
    try {
        if (*play) {
            std::vector<NamedPath> inputs;
            for (const std::string& module : module_paths) {
                if (std::string problem = input_file_problem(module, "the module file"); !problem.empty())
                    return usage_error(problem);
                inputs.push_back({"the module file", module});
            }
            if (std::string problem = run_paths_problem(play_arguments, inputs); !problem.empty())
                return usage_error(problem);
            if (module_paths.size() > 1) {
                for (const NamedPath& output : run_outputs(play_arguments))
                    if (!output.path.empty())
                        return usage_error(output.what + " takes the sound of one module: give one FILE with it");
            }
            if (start_position != 0) {
                for (const std::string& module : module_paths) {
                    const auto length = xm_song_length(module);
                    if (length && start_position >= *length)
                        return usage_error("--start " + std::to_string(start_position) + ": the song of " + module +
                                           " has " + std::to_string(*length) + (*length == 1 ? " order position" : " order positions") + " (0 to " +
                                           std::to_string(*length - 1) + ")");
                }
            }
            auto window = open_window_if_wanted(play_arguments, err, from_terminal);
#ifdef KADMO_WINDOW_FRONT_END
            bool real_time = !window && from_terminal && !play_arguments.headless && play_arguments.wav.empty();
#else
            bool real_time = false;
#endif
            const auto refuse_endless = [&]() -> std::optional<int> {
                if (play_arguments.seconds || presses_esc(parse_key_script(play_arguments.keys))) return std::nullopt;
                if (loops == 0)
                    return usage_error("--loops 0 plays until Esc, which no one presses in a headless run: give "
                                       "--seconds N or a loop count");
                for (const std::string& module : module_paths)
                    if (never_leaves_first_row(module))
                        return usage_error("the song of " + module +
                                           " never leaves its first row, so its end cannot be seen and it plays "
                                           "until Esc, which no one presses in a headless run: give --seconds N");
                return std::nullopt;
            };
            if (!window && !real_time)
                if (const auto refused = refuse_endless()) return *refused;
            int code = 0;
            for (size_t i = 0; i < module_paths.size(); ++i) {
                const std::string& module = module_paths[i];
                PlayRequest request;
                request.module = module;
                request.start_position = start_position;
                request.loops = loops;
                request.settings = make_run_settings(play_arguments, window != nullptr);
                if (i == 0)
                    if (const std::string note = dialog_mismatch(play_arguments, request.settings.machine); !note.empty())
                        err << "kadmo: note: " << note << "\n";
                // Without the terminal's status line, a line says which file of how many plays.
                if (!real_time && module_paths.size() > 1)
                    err << "kadmo: playing " << i + 1 << "/" << module_paths.size() << ": " << module << "\n";
                std::unique_ptr<LiveView> terminal;
                StatusLine* status = nullptr;
#ifdef KADMO_WINDOW_FRONT_END
                if (real_time) {
                    sdl::PlayStatus play_status;
                    play_status.file = (module_paths.size() > 1 ? "[" + std::to_string(i + 1) + "/" +
                                                                      std::to_string(module_paths.size()) + "] "
                                                                : std::string()) +
                                       std::filesystem::path(module).filename().string();
                    play_status.song_length = xm_song_length(module).value_or(0);
                    play_status.total = play_length(request);
                    play_status.device = answered_device(play_arguments, request.settings.machine);
                    auto player = sdl::TerminalPlayer::open(std::move(play_status), err);
                    if (player) {
                        status = &player->status_line();
                        terminal = std::move(player);
                    } else {
                        err << "kadmo: playing headless, in virtual time\n";
                        real_time = false;
                        if (const auto refused = refuse_endless()) return *refused;
                    }
                }
#endif
                LiveView* live = window ? window.get() : terminal.get();
                BesideStatus beside(out, status);
                std::ostream transcript_out(&beside);
                const int result = run_play(request, status ? transcript_out : out, err, live);
                if (code == 0) code = result;
                if (result == ExitInterrupted || (live && live->stop_requested())) break;
            }
            return code;
        }
        if (*xm) {
            if (std::string problem = input_file_problem(xm_path, "the module file"); !problem.empty())
                return usage_error(problem);
            return run_xm_info(xm_path, out, err, xm_options);
        }
        if (*rlz) return run_rlz_command(rlz->remaining(), out, err);
        if (*make_data) return run_make_data(data_dir, force, out, err, invoked_as);

        if (std::string missing = missing_show_files(show_dir); !missing.empty())
            return usage_error(missing + " (`kadmo make-data DIR` writes the default show)");
        std::vector<NamedPath> inputs;
        for (const std::filesystem::path& file : show_files(show_dir)) inputs.push_back({"a file of the show", file});
        if (std::string problem = run_paths_problem(show_arguments, inputs); !problem.empty())
            return usage_error(problem);
        auto window = open_window_if_wanted(show_arguments, err);
        ShowRequest request;
        request.dir = show_dir;
        request.settings = make_run_settings(show_arguments, window != nullptr);
        if (const std::string note = dialog_mismatch(show_arguments, request.settings.machine); !note.empty())
            err << "kadmo: note: " << note << "\n";
        return run_show(request, out, err, window.get());
    } catch (const KeyScriptError& e) {
        return usage_error(e.what());
    }
}

int run_cli(int argc, char** argv) {
    install_interrupt_handler();
    if (argc > 0 && std::string(argv[0]).find('/') != std::string::npos) invoked_as = argv[0];
    from_terminal = on_terminal();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return run_cli(args, std::cout, std::cerr);
}

}  // namespace frontend
