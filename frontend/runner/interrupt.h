// Ctrl+C: the first SIGINT asks the run to stop after its outputs are finished (exit code
// 130, as shells expect of a program ended by it); a second one ends the process at once.
#pragma once

namespace frontend {

inline constexpr int ExitInterrupted = 130;

// Installs the SIGINT handler (the real command line only; tests ask directly).
void install_interrupt_handler();

bool interrupt_requested();
void request_interrupt();
void clear_interrupt();

// Thrown from the machine's refresh when an interrupt was asked for.
struct RunInterrupted {};

}  // namespace frontend
