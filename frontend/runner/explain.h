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
// says so ("kadmo: <what> (the player's status 11): ...", with the reason) and returns
// true. A program that ended before ZOT_init returned has nothing to say about it.
bool report_init_failure(uint16_t status, const RunSettings& settings, const std::filesystem::path& module,
                         const std::string& what, std::ostream& err);
// The same words, without the "kadmo: " and the line's end; empty when the player started.
std::string init_failure_text(uint16_t status, const RunSettings& settings, const std::filesystem::path& module,
                              const std::string& what);

// Whether ZOT_init's status refuses the module for what is in its file (not an XM file, an
// empty song, an instrument of several samples, an instrument header too long, outside the
// limits) or because the file cannot be opened; the other statuses are the machine's or the
// dialog's answers' (no sound card where the answer points, no XMS, virtual-8086 mode).
bool status_refuses_the_file(uint16_t status);

// The refusals' pointer to the command that says more of a module (the page, which has
// no such command, leaves it out).
inline constexpr const char* XmInfoHint = "`kadmo xm-info` on the module says more";

// The emulated PC's sound cards: "UltraSound 240h · Sound Blaster Pro 220h IRQ 7", or
// "no sound card".
std::string machine_cards_text(const machine::MachineOptions& machine);

// The setup dialog's answers that find the machine's cards, with the keys that give
// them: "UltraSound, 240h (Enter, Right Right Enter); SB 44 mono or SB 22 srnd, 220h,
// IRQ 7 (Right Enter, Enter, Enter)"; No sound where the machine has no card.
std::string matching_answers_text(const machine::MachineOptions& machine);

}  // namespace frontend
