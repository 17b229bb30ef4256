#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "frontend/runner/run_settings.h"

namespace frontend {

// Parses the command line and runs the chosen command; returns the process exit code.
int run_cli(int argc, char** argv);
// The same with the streams given (tests).
int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace frontend
