// A machine fault: the program did something that real hardware would punish (an access
// outside RAM, a flat access beyond a 64 KB segment limit, a call through an empty
// vector). The run stops; the front end reports the message and exits non-zero.
#pragma once

#include <stdexcept>
#include <string>

namespace machine {

class MachineFault : public std::runtime_error {
public:
    explicit MachineFault(const std::string& what) : std::runtime_error(what) {}
};

// Thrown by DOS function 4Ch: the program has ended with this exit code.
struct ProgramExit {
    int exit_code;
};

// Thrown when the front end stops the run (time limit reached, window closed and the
// program did not end by itself).
struct RunStopped {};

}  // namespace machine
