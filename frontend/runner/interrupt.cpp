/*
 * Keeps the number of the signal that asked for a stop in one flag, zero while none has, which the
 * handler sets and the query functions read. A signal that arrives while the flag is set ends the
 * process.
 */
#include "frontend/runner/interrupt.h"

#include <csignal>

#include "frontend/outputs/temporaries.h"

namespace frontend {

namespace {

constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile std::sig_atomic_t interrupted = 0;

extern "C" void on_interrupt(int signal) {
    if (interrupted) {
        // Asked twice: the run did not come to its end; stop now, leaving no temporary.
        remove_registered_temporaries();
        std::signal(signal, SIG_DFL);
        // The signal is blocked while its handler runs, so this one waits for the return and then
        // takes the default action.
        std::raise(signal);
        return;
    }
    interrupted = signal;
}

}  // namespace

void install_interrupt_handler() {
    struct sigaction action{};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    for (int signal : StopSignals) sigaction(signal, &action, nullptr);
}

bool interrupt_requested() { return interrupted != 0; }
int interrupt_signal() { return interrupted; }
int interrupt_exit_code() { return 128 + (interrupted ? interrupted : SIGINT); }
void request_interrupt(int signal) { interrupted = signal; }
void clear_interrupt() { interrupted = 0; }

}  // namespace frontend
