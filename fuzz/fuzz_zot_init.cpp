// ZOT_init on an arbitrary module file, for each device (the first byte picks it).
#include "fuzz/fuzz_harness.h"
#include "player/zot.h"
#include "platform/emulated/binding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int device = 1 + data[0] % 4;
    fuzz::write_file(fuzz::scratch_folder() / "module.xm", data + 1, size - 1);
    zot::reset_program_state();
    machine::Machine m(fuzz::small_machine());
    fuzz::answer_dialog(m, device);
    try {
        platform::run_program(m, [&] {
            uint32_t host_area = 0;
            if (zot::ZOT_init("module.xm", 1024, host_area) == zot::StatusOk) {
                zot::ZOT_play(0);
                zot::ZOT_exit();
            }
        });
    } catch (const machine::MachineFault&) {
        // A guest fault is reported, never undefined behaviour; but a module must not
        // make the player fault the machine.
        __builtin_trap();
    }
    return 0;
}
