// rlz_load on an arbitrary file, into a picture slot of the host area.
#include "fuzz/fuzz_harness.h"
#include "host/rlz.h"
#include "platform/platform.h"
#include "player/flat.h"
#include "platform/emulated/binding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::write_file(fuzz::scratch_folder() / "picture.rlz", data, size);
    zot::reset_program_state();
    machine::Machine m(fuzz::small_machine());
    try {
        platform::run_program(m, [&] {
            zot::enter_flat_addressing();
            // The decoder writes at most the header's unpacked size; keep the slot inside
            // RAM by giving it the top 64,773 bytes below the end of a 6 MB machine.
            zot::rlz_load("picture.rlz", 0x110000);
        });
    } catch (const machine::MachineFault&) {
        // An unpacked size past the end of RAM is the machine's fault report, which is
        // the designed outcome for a caller that gives too small an area.
    }
    return 0;
}
