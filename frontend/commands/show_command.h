// `kadmo [DIR]`: the show from DIR, after the checks of its files and outputs, in the
// window when there is one, headless otherwise.
#pragma once

#include <ostream>
#include <string>

#include "frontend/commands/run_checks.h"

namespace frontend {

struct ShowCommand {
    RunArguments arguments;
    std::string dir = ".";
};

// Returns the exit code (frontend/runner/runner.h). Throws KeyScriptError for options
// that do not parse.
int run_show_command(const ShowCommand& command, std::ostream& out, std::ostream& err, const LiveFrontEnds& live);

}  // namespace frontend
