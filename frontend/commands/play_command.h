// `kadmo play FILE...`: the modules in turn through the player, after the checks of the
// files, the outputs and the start position: in the window when there is one, in real
// time in the terminal when started from one without a display, headless otherwise (a
// headless run that no one can stop is refused). The terminal shows the program's screen
// when it has room for it (the dialog is then answered there, as in the window), else
// the status line; the console transcript then follows when the screen is left.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "frontend/commands/run_checks.h"

namespace frontend {

struct PlayCommand {
    RunArguments arguments;
    std::vector<std::string> modules;
    uint16_t start_position = 0;
    uint16_t loops = 1;  // 0: until Esc
    bool status_line = false;  // in a terminal: the status line, not the program's screen
    // The console transcript of every file played, to this file; without it, to the
    // standard output, except on a terminal that shows the status line.
    std::string transcript;
};

// Returns the first failing module's exit code (0 when all played). Throws
// KeyScriptError for options that do not parse.
int run_play_command(const PlayCommand& command, std::ostream& out, std::ostream& err, const LiveFrontEnds& live);

}  // namespace frontend
