// Attaching a machine to the platform calls. Not part of the program's interface: only
// the virtual PC and its tests include this.
#pragma once

namespace machine {
class Machine;
}

namespace platform {

// Binds the machine that the platform calls act on (null unbinds). Machine::run_program
// does this around the program's entry.
void bind(machine::Machine* machine);
// The bound machine, or null.
machine::Machine* current_machine();
// The bound machine; a machine fault when none is bound.
machine::Machine& bound_machine();
// Recomputes the flat-memory fast path after a segment limit changed behind the
// platform's back (load_segment through the platform does this itself).
void refresh_flat_path();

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

}  // namespace platform
