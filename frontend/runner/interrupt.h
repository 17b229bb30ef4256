// Ctrl+C and the signals that ask a program to end (SIGTERM, SIGHUP, SIGQUIT): the first
// one asks the run to stop after its outputs are finished, which keep what was played;
// the exit code is then 128 plus the signal's number, as shells expect of a program ended
// by it (130 for SIGINT, 143 SIGTERM, 129 SIGHUP, 131 SIGQUIT). A second one ends the
// process at once, after removing every temporary file (pending_output.h).
#pragma once

namespace frontend {

inline constexpr int ExitInterrupted = 130;  // SIGINT, Ctrl+C
inline constexpr int ExitHangUp = 129;       // SIGHUP
inline constexpr int ExitQuit = 131;         // SIGQUIT
inline constexpr int ExitTerminated = 143;   // SIGTERM

// Installs the handlers (the real command line only; tests ask directly).
void install_interrupt_handler();

bool interrupt_requested();
// The signal that asked (SIGINT when asked directly); 0 when none did.
int interrupt_signal();
// 128 + the signal's number.
int interrupt_exit_code();
void request_interrupt(int signal = 2);
void clear_interrupt();

// Thrown from the machine's refresh when an interrupt was asked for.
struct RunInterrupted {};

}  // namespace frontend
