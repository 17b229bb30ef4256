// What the show and `play` check and say before they run: the outputs the options name,
// whether each can be written and none is an input, the dialog's answers against the
// machine's cards, and the live front ends the build offers.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "frontend/live/terminal.h"
#include "frontend/runner/file_checks.h"
#include "frontend/runner/pending_output.h"
#include "frontend/runner/run_settings.h"

namespace frontend {

// Says a usage error ("kadmo: <message>") and returns its exit code.
int usage_error(std::ostream& err, const std::string& message);

// A path as a shell word: as it is, or in single quotes where the shell would split or
// expand it.
std::string shell_word(const std::string& path);

// What is wrong with an option's value that must be a whole number from `lowest` to
// `highest`, in words ("give a whole number from 1 to 16, not \"x\""); empty when it is one.
std::string whole_number_problem(const std::string& text, unsigned long lowest, unsigned long highest);

// The outputs the run options name, with what each is.
std::vector<NamedPath> run_outputs(const RunArguments& a);

// The outputs that may be a stream: "-" is then the standard output.
bool is_stream_output(const NamedPath& output);
// The WAV or the timeline goes to the standard output: the program's transcript then goes
// to the standard error, out of its way.
bool writes_standard_output(const RunArguments& a);

// The path checks of a run: each output can be written, and none is an input or another
// output. Empty when all is well.
std::string run_paths_problem(const RunArguments& a, const std::vector<NamedPath>& inputs);

// A line for the user when the dialog's answers name a port or IRQ where the machine has
// no such card: the program then finds no card, or hears no block ends and plays silence,
// as it would on a real PC set up so; or, for No sound with --wav, that the file holds
// silence. Empty when the answers match the machine.
std::string dialog_mismatch(const RunArguments& a, const machine::MachineOptions& m);

// The sound device as the dialog is answered: "SB 44 mono 220h IRQ 7".
std::string answered_device(const RunArguments& a, const machine::MachineOptions& m);

// The live front ends of this build, as the command line offers them. Each is empty
// when the build has none.
struct LiveFrontEnds {
    // The window, or null when there is no display or it cannot be opened (then the run
    // is headless); `terminal_keys`: q and Esc typed in the terminal close it too.
    std::function<std::unique_ptr<LiveView>(bool terminal_keys, std::ostream& err)> window;
    // `play` in real time through the audio device with a status line in the terminal
    // (`line` is set to it), or null (with the reason on `err`) when there is no device.
    std::function<std::unique_ptr<LiveView>(PlayStatus status, StatusLine*& line, std::ostream& err)> terminal_player;
    // Told before each file of a list what a status line says of it, for a window that
    // shows one (the page; `file` counts from 0). Empty when the window has none.
    std::function<void(LiveView& window, size_t file, const PlayStatus& status)> window_status;
    // Started from a terminal (standard input and error).
    bool from_terminal = false;
    // That terminal has room for the program's 80x25 screen.
    bool terminal_screen = false;
};

// The window unless the run is --headless; null when none.
std::unique_ptr<LiveView> open_window_if_wanted(const LiveFrontEnds& live, const RunArguments& a, std::ostream& err,
                                                bool terminal_keys = false);

}  // namespace frontend
