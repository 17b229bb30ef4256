/*
 * Parses the command line into a Commands object and runs the command it names, or the show when
 * it names none. run_cli(argc, argv) first records how the process was started in file-level
 * variables, then calls the overload that takes strings, which only uses them as they stand.
 * Parsing errors are reworded by parse_failure; exceptions from a running command become a usage
 * exit or an internal error exit. CLI11 writes into Commands by reference, so that object must
 * stay in place from add_commands until the command has run.
 */
#include "frontend/cli/cli.h"

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cctype>
#include <functional>
#include <iostream>
#include <sstream>
#include <vector>

#include "frontend/commands/batch_render.h"
#include "frontend/commands/make_data_command.h"
#include "frontend/commands/play_command.h"
#include "frontend/live/player_keys.h"
#include "frontend/commands/rlz_command.h"
#include "frontend/commands/show_command.h"
#include "frontend/commands/xm_info.h"
#include "frontend/live/terminal.h"
#include "frontend/runner/explain.h"
#include "frontend/runner/file_checks.h"
#include "frontend/runner/interrupt.h"

// The window front end (frontend/sdl/) plugs in through these headers when it is built:
// the window's options, whether a display is there, the window and the terminal player.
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
// Standard error is a terminal: a batch render shows its progress bar there.
bool progress_on_terminal = false;

#ifdef KADMO_WINDOW_FRONT_END
// One set for both the show and play, since each registers its window options against it.
// live.window reads it when called, which is after parsing.
sdl::WindowOptions window_options;  // --scale, --fullscreen, --font

// The window and the terminal player, with the window's options as given.
LiveFrontEnds live_front_ends() {
    LiveFrontEnds live;
    live.from_terminal = from_terminal;
    // terminal_fits_screen is asked only when the program was started from a terminal.
    live.terminal_screen = from_terminal && terminal_fits_screen();
    live.window = [](bool terminal_keys, std::ostream& err) -> std::unique_ptr<LiveView> {
        if (!sdl::display_available()) return nullptr;
        // Works on a copy, so terminal_keys holds for this window alone and the parsed options
        // stay as given.
        sdl::WindowOptions options = window_options;
        options.terminal_keys = terminal_keys;
        return sdl::open_window(options, err);
    };
    // line is set only when the player opened; on failure null is returned and the caller's
    // pointer keeps its value.
    live.terminal_player = [](PlayStatus status, StatusLine*& line, std::ostream& err) -> std::unique_ptr<LiveView> {
        auto player = sdl::TerminalPlayer::open(std::move(status), err);
        if (player) line = &player->status_line();
        return player;
    };
    return live;
}
#else
LiveFrontEnds live_front_ends() {
    LiveFrontEnds live;
    // Only the terminal flag is filled in here; window and terminal_player keep their initial
    // values.
    live.from_terminal = from_terminal;
    return live;
}
#endif

// A check of a whole number option, in words.
std::function<std::string(const std::string&)> whole_number(unsigned long lowest, unsigned long highest) {
    // Captures the limits by value, because CLI11 keeps the check and calls it during parsing,
    // after this function has returned. An empty result accepts the text; anything else is the
    // error message.
    return [=](const std::string& text) { return whole_number_problem(text, lowest, highest); };
}

// A check of an UltraSound memory size, in words.
std::string card_memory_problem(const std::string& text) {
    // Compares spelling, not value: "0256" is refused although it would read as 256.
    for (const char* kb : {"256", "512", "768", "1024"})
        if (text == kb) return "";
    return "give 256, 512, 768 or 1024 (KB), not \"" + text + "\"";
}

// Registers the options that the show and play share; each call binds a different RunArguments,
// which must outlive the parse. The checks see the text before CLI11 converts it, so a bad number
// is reported in their words.
void add_run_options(CLI::App& app, RunArguments& a, bool pictures) {
    app.add_flag("--headless", a.headless,
                 "No window and no audio device: run in virtual time as fast as the computer allows (the default "
                 "without a display)");
#ifdef KADMO_WINDOW_FRONT_END
    sdl::add_window_options(app, window_options);
#endif
    app.add_option("--keys", a.keys,
                   "Keys to press, e.g. \"Right Enter Esc@12.5s\" (Left Right Up Down Enter KpEnter Kp0-Kp9 "
                   "Esc Space, letters, digits); @ gives the virtual time, otherwise a key is pressed when "
                   "the program next waits for one (default: none)")
        ->type_name("KEYS");
    app.add_option("--device", a.device,
                   "Answer the setup dialog's device: ultrasound (or gus); sb44, the menu's \"SB 44 mono\" (which "
                   "plays surround pairs at 21,739 Hz); sb22, the menu's \"SB 22 srnd\" (which plays mono at "
                   "43,478 Hz); or none (default: the machine's card: ultrasound, sb44 with --no-gus, none with "
                   "--no-sb too; in a window, without these options, the dialog waits for the keys typed)")
        ->type_name("DEVICE");
    app.add_option("--port", a.port,
                   "Answer the dialog's base port: 2X0 (200 to 290) (default: the port of the machine's card for "
                   "that device)")
        ->type_name("PORT");
    app.add_option("--irq", a.irq,
                   "Answer the dialog's Sound Blaster IRQ: 3, 5 or 7 (default: the machine's Sound Blaster's)")
        ->type_name("IRQ");
    app.add_option("--gus-port", a.gus_port, "The emulated UltraSound's base port (default 240)")->type_name("PORT");
    app.add_option("--gus-memory", a.gus_memory_kb, "The UltraSound's memory in KB: 256, 512, 768 or 1024 (default 1024)")
        ->type_name("KB")
        ->check(card_memory_problem);
    app.add_flag("--no-gus", a.no_gus, "No UltraSound in the machine (default: it has one)");
    app.add_option("--sb-port", a.sb_port, "The emulated Sound Blaster's base port (default 220)")->type_name("PORT");
    app.add_option("--sb-irq", a.sb_irq, "The Sound Blaster's IRQ: 3, 5 or 7 (default 7)")->type_name("IRQ");
    app.add_flag("--no-sb", a.no_sb, "No Sound Blaster in the machine (default: it has one)");
    app.add_option("--cpu-speed", a.cpu_speed_percent,
                   "Processor speed in percent of a 486-class machine, 1 to 10000 (default 100)")
        ->type_name("PERCENT")
        ->check(whole_number(1, 10000));
    app.add_option("--ram", a.ram_mb, "The machine's memory in MB, 2 to 256 (default 16)")
        ->type_name("MB")
        ->check(whole_number(2, 256));
    app.add_option("--seconds", a.seconds,
                   "Press Esc after this much virtual time (e.g. 30, 12.5s, 800ms), and again every second "
                   "(100/PERCENT s below --cpu-speed 100) while the program runs on, as a module that is still "
                   "loading takes no key; the run stops if the program has not ended 5 s after the first Esc "
                   "(default: the program ends by itself)")
        ->type_name("TIME");
    app.add_option("--screen", a.screen, "Write the final 80x25 text screen to this file (UTF-8; default: none)")
        ->type_name("FILE");
    app.add_option("--wav", a.wav,
                   "Write the sound card's output to this file (- for standard output): WAV, or FLAC for a name "
                   "ending in .flac (default: none)")
        ->type_name("FILE");
    app.add_option("--format", a.format,
                   "The sound file's format, wav or flac, whatever its name (default: by the name's extension)")
        ->type_name("FORMAT")
        ->check([](const std::string& text) {
            // Exact lower case only, so WAV is refused. The || binds tighter than the ?:, so both
            // names lead to the empty string that accepts.
            return text == "wav" || text == "flac" ? "" : "give wav or flac, not \"" + text + "\"";
        });
    app.add_option("--timeline", a.timeline,
                   "Write a line per row read and per changed frame to this file (- for standard output; default: none)")
        ->type_name("FILE");
    if (pictures) {
        app.add_option("--frames", a.frames,
                       "Write a PNG of the picture into this folder whenever it changes (default: none)")
            ->type_name("DIR");
        app.add_option("--video", a.video,
                       "Record the show with its sound through ffmpeg: FILE.mp4 (H.264 and AAC, for sharing) or "
                       "FILE.mkv (lossless FFV1 and FLAC) (default: none)")
            ->type_name("FILE");
    }
}


// Shown at the foot of both the main help and play's. The numbers are plain text, so a change to
// an exit code constant such as ExitUsage has to be made here too.
constexpr const char* ExitCodesHelp =
    "Exit codes: 0 the run ended as it should (the program's own code otherwise); 1 the show or module could not "
    "start; 2 a usage or file error; 3 a machine fault; 4 the run was stopped, the program had not ended after Esc; "
    "5 an internal error of kadmo's own; 130 interrupted (Ctrl+C); 129, 131, 143 ended by SIGHUP, SIGQUIT, "
    "SIGTERM (each as Ctrl+C, keeping what was written). play with several files: 0 when every one "
    "played, else the first failure's code (a summary names each, refused for what is in the file or failed "
    "otherwise). xm-info: 0 the module loads, 1 the player "
    "refuses it, 2 the file cannot be read.";

// The command line's commands and what each was given.
struct Commands {
    // CLI11 holds references to the option fields here, so a Commands must not be copied or moved
    // between add_commands and the parse, or the values land in the old object.
    ShowCommand show;
    PlayCommand play;
    BatchRender batch;
    std::string xm_path;
    XmInfoOptions xm_options;
    std::string data_dir;
    bool force = false;
    // Owned by the CLI::App they were added to and valid only while it lives. Null until
    // add_commands has run; after parsing, each tests true if its command was named.
    CLI::App* play_app = nullptr;
    CLI::App* xm_app = nullptr;
    CLI::App* rlz_app = nullptr;
    CLI::App* make_data_app = nullptr;
};

// The show's options sit on the main app itself, because the show runs when no subcommand is
// given. play gets its own set, so options before and after the word play fill different
// arguments.
void add_commands(CLI::App& app, Commands& c) {
    add_run_options(app, c.show.arguments, true);
    app.add_option("DIR", c.show.dir, "The show's folder, with szia_any.uuu and data/ (default: the current folder)")
        ->type_name("");

    c.play_app = app.add_subcommand(
        "play",
        "Play modules in turn through the player, without the pictures (from a terminal without a display: in real "
        "time through the audio device; q ends the list, Esc the song)");
    add_run_options(*c.play_app, c.play.arguments, false);
    c.play_app->add_option("FILE", c.play.modules, "The XM modules, played in turn")->required()->type_name("");
    c.play_app->add_option("--start", c.play.start_position, "Start at this order position (default 0)")
        ->type_name("N")
        ->check(whole_number(0, 65535));
    c.play_app->add_option("--loops", c.play.loops, "Times to play the song before stopping, 0: until Esc (default 1)")
        ->type_name("N")
        ->check(whole_number(0, 65535));
    c.play_app->footer(player_keys_help() + "\n\n" + ExitCodesHelp);
    // Only play registers --seek, although the field is in RunArguments; for the show it keeps its
    // initial value.
    c.play_app->add_option("--seek", c.play.arguments.seek,
                           "Start each song this far in: the run gets there in virtual time without a sound, "
                           "and what follows is what a run from the start plays from there (default 0)")
        ->type_name("TIME");
    c.play_app->add_option("--transcript", c.play.transcript,
                           "Write the program's console transcript of every file played to this file, as UTF-8 "
                           "(default: the standard output, but not on a terminal showing the status line)")
        ->type_name("FILE");
    c.play_app->add_flag("--status-line", c.play.status_line,
                         "In a terminal, one status line instead of the program's screen, which needs 80x25 "
                         "(default: the screen where it fits)");

    // --wav-dir and --jobs fill a BatchRender instead of the PlayCommand; run_command consults it
    // to choose between rendering and playing.
    c.play_app->add_option("--wav-dir", c.batch.dir,
                           "Render each module into this folder as a file of its own, NAME.xm.wav (NAME.xm.flac "
                           "with --format flac), several at once in virtual time (default: none)")
        ->type_name("DIR");
    c.play_app->add_option("--jobs", c.batch.jobs, "Modules rendered at once with --wav-dir (default: one per processor)")
        ->type_name("N")
        ->check(whole_number(1, 1024));

    c.xm_app = app.add_subcommand("xm-info", "What the player makes of a module, and whether it loads");
    c.xm_app->add_option("FILE", c.xm_path, "The XM module")->required()->type_name("");
    c.xm_app->add_flag("--patterns", c.xm_options.patterns,
                       "Also print the header fields, every pattern and every instrument (default: the summary only)");
    c.xm_app->add_option("--gus-memory", c.xm_options.ultrasound_kb,
                         "The UltraSound memory the verdict is given for, in KB: 256, 512, 768 or 1024 (default 1024)")
        ->type_name("KB")
        ->check(card_memory_problem);

    c.rlz_app = app.add_subcommand("rlz", "RLZ picture files: encode IN OUT.rlz, decode IN.rlz OUT, info IN.rlz");
    // Leaves the words after rlz unparsed, so that remaining() can pass them on and the rlz
    // command reads its own arguments.
    c.rlz_app->prefix_command();
    // `kadmo rlz --help` is the rlz command's own, which lists its commands.
    c.rlz_app->set_help_flag();

    c.make_data_app = app.add_subcommand("make-data", "Write the default show (pictures and module) into DIR");
    c.make_data_app->add_option("DIR", c.data_dir, "The folder to write")->required()->type_name("");
    c.make_data_app->add_flag("--force", c.force, "Replace the show that DIR already holds (default: keep it)");
}

// What the command line says when it cannot be parsed: the command, the reason in words,
// its usage line and where to read more.
std::string parse_failure(const CLI::App& app, const CLI::Error& e) {
    // Walks down to the deepest subcommand that had begun parsing, so the message names the
    // command the user was giving. The main app allows at most one subcommand, so front() is
    // enough.
    const CLI::App* command = &app;
    for (;;) {
        const std::vector<const CLI::App*> used = command->get_subcommands([](const CLI::App* s) { return s->parsed(); });
        if (used.empty()) break;
        command = used.front();
    }
    std::string name = "kadmo";
    if (command != &app) name += " " + command->get_name();
    std::string reason = e.what();
    if (dynamic_cast<const CLI::RequiredError*>(&e)) {
        // "DIR is required": which argument, and what it is.
        const std::string wanted = reason.substr(0, reason.find(' '));
        // For play without a file, "FILE is required" becomes "give FILE, the XM modules, played
        // in turn".
        reason = "give " + wanted;
        for (const CLI::Option* o : command->get_options())
            if (o->get_name() == wanted && !o->get_description().empty()) {
                std::string what = o->get_description();
                // tolower is undefined for negative values other than EOF, hence the unsigned
                // char. The test for an empty description above guarantees that there is a first
                // letter to lower.
                what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
                reason += ", " + what;
            }
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
        // "The following argument was not expected: --bogus"
        const size_t colon = reason.find(": ");
        // Skips the colon and its space, so the example ends as "--bogus: not an option or
        // argument of kadmo", or of "kadmo play" after play. Without a colon the message stays as
        // it was.
        if (colon != std::string::npos) reason = reason.substr(colon + 2) + ": not an option or argument of " + name;
    }
    std::string usage;
    // The usage line is picked out of the help text; "Usage: " is 7 characters long. If no line
    // starts with it, usage stays empty and is left out of the message.
    std::istringstream help(command->help());
    for (std::string line; std::getline(help, line);)
        if (line.rfind("Usage: ", 0) == 0) usage = line.substr(7);
    // A subcommand's help may begin with its own name alone, so a line starting with "play" gets
    // kadmo in front; the main command's line already has it.
    if (!usage.empty() && usage.rfind("kadmo", 0) != 0) usage = "kadmo " + usage;
    std::string text = name + ": " + reason + "\n";
    if (!usage.empty()) text += "usage: " + usage + "\n";
    return text + "`" + name + " --help` tells more\n";
}

// Runs the command the line chose.
int run_command(const Commands& c, std::ostream& out, std::ostream& err) {
    // Has to come before the plain play test, as play_app is true for both. The batch is copied
    // because c is const and the progress flag comes from the terminal, not from an option.
    if (*c.play_app && batch_requested(c.batch)) {
        BatchRender batch = c.batch;
        batch.progress_bar = progress_on_terminal;
        return run_batch_render(c.play, batch, err);
    }
    if (*c.play_app) return run_play_command(c.play, out, err, live_front_ends());
    if (*c.xm_app) {
        // An empty problem means there is no objection to the file. Otherwise the command ends as
        // a usage error before run_xm_info is called.
        if (std::string problem = input_file_problem(c.xm_path, "the module file"); !problem.empty())
            return usage_error(err, problem);
        return run_xm_info(c.xm_path, out, err, c.xm_options);
    }
    if (*c.rlz_app) return run_rlz_command(c.rlz_app->remaining(), out, err);
    if (*c.make_data_app) return run_make_data(c.data_dir, c.force, out, err, invoked_as);
    return run_show_command(c.show, out, err, live_front_ends());
}

}  // namespace

int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CLI::App app{"kadmo: the picture show and its music on a virtual PC", "kadmo"};
    // No subcommand at all is allowed and means the show.
    app.require_subcommand(0, 1);
    app.set_version_flag("--version", std::string("kadmo ") + KADMO_VERSION + ", built from commit " + KADMO_COMMIT);
    app.footer(ExitCodesHelp);
    Commands commands;
    add_commands(app, commands);

    // CLI11 expects a vector of arguments back to front, as it takes them from the end.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        // --help and --version also arrive as exceptions, with exit code 0, and app.exit prints
        // their text. Real errors skip app.exit, so they get parse_failure's wording and ExitUsage
        // instead of CLI11's own codes.
        if (e.get_exit_code() == 0) return app.exit(e, out, err);
        err << parse_failure(app, e);
        return ExitUsage;
    }
    try {
        // Handlers are tried in order, so the one for KeyScriptError stands before the general
        // one, which reports an exception as kadmo's own internal error.
        return run_command(commands, out, err);
    } catch (const KeyScriptError& e) {
        return usage_error(err, e.what());
    } catch (const std::exception& e) {
        err << internal_error_text(e.what()) << "\n";
        return ExitInternalError;
    }
}

int run_cli(int argc, char** argv) {
    install_interrupt_handler();
    // A path such as ./build/kadmo is kept, so that commands printed for the user can be typed
    // again as they are; a name without a slash leaves "kadmo" in place. argc may be 0, and then
    // argv[0] is not a string.
    if (argc > 0 && std::string(argv[0]).find('/') != std::string::npos) invoked_as = argv[0];
    from_terminal = on_terminal();
    progress_on_terminal = ::isatty(STDERR_FILENO) == 1;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return run_cli(args, std::cout, std::cerr);
}

}  // namespace frontend
