#include "frontend/runner/interrupt.h"

#include <csignal>

namespace frontend {

namespace {

volatile std::sig_atomic_t interrupted = 0;

extern "C" void on_interrupt(int signal) {
    if (interrupted) {
        // Asked twice: the run did not come to its end; stop now.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    interrupted = 1;
}

}  // namespace

void install_interrupt_handler() {
    struct sigaction action{};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

bool interrupt_requested() { return interrupted != 0; }
void request_interrupt() { interrupted = 1; }
void clear_interrupt() { interrupted = 0; }

}  // namespace frontend
