#pragma once

namespace frontend {

// Parses the command line and runs the chosen command; returns the process exit code.
int run_cli(int argc, char** argv);

}  // namespace frontend
