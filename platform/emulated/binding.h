// Attaching a machine to the platform calls. Not part of the program's interface: only
// the front ends, the virtual PC's tests and benchmarks include this.
#pragma once

#include <functional>

namespace machine {
class Machine;
}

namespace platform {

// Binds the machine that the platform calls act on (null unbinds).
void bind(machine::Machine* machine);
// The bound machine, or null.
machine::Machine* current_machine();
// The bound machine; a machine fault when none is bound.
machine::Machine& bound_machine();

// Binds a machine for one scope and restores the previous binding afterwards.
class ScopedBinding {
public:
    explicit ScopedBinding(machine::Machine& machine) : previous_(current_machine()) { bind(&machine); }
    ~ScopedBinding() { bind(previous_); }
    ScopedBinding(const ScopedBinding&) = delete;
    ScopedBinding& operator=(const ScopedBinding&) = delete;

private:
    machine::Machine* previous_;
};

// Runs the program's entry with the machine bound. Returns the exit code given to DOS
// function 4Ch (or 0 when the entry returns). MachineFault and RunStopped propagate to
// the caller.
int run_program(machine::Machine& machine, const std::function<void()>& entry);

}  // namespace platform
