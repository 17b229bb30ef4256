// How a run ended, and the runner's words for it on the error stream: a machine fault, a
// stop after --seconds, Ctrl+C, an output that could not be written, an internal error
// of kadmo's own, or a player that did not start (ZOT_init's status, with what this machine and the dialog's answers
// have to do with it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "frontend/runner/runner.h"

namespace frontend {

struct Outcome {
    enum class Kind { Exited, Fault, Stopped, Interrupted, OutputError, InternalError } kind = Kind::Exited;
    int exit_code = 0;
    std::string message;
};

// Says why a run that did not end by itself ended; returns the exit code.
int report(const Outcome& outcome, std::ostream& err);

// An error that is kadmo's own fault, not the files' or the options' (exit code 5).
std::string internal_error_text(const std::string& what);
// The program ran and ended: did the player start? When ZOT_init returned a failure,
// says so ("kadmo: <what>: ZOT_init returned status ...", with the reason) and returns
// true. A program that ended before ZOT_init returned has nothing to say about it.
bool report_init_failure(uint16_t status, const RunSettings& settings, const std::filesystem::path& module,
                         const std::string& what, std::ostream& err);

}  // namespace frontend
