// rlz_load on an arbitrary file, into the host area as the show decodes its pictures:
// ZOT_init on a small module gives the flat addressing and the area.
#include "fuzz/fuzz_harness.h"
#include "host/rlz.h"
#include "player/zot.h"
#include "tools/xm_writer.h"
#include "platform/emulated/binding.h"

namespace {

// One row of one channel and an instrument of 16 bytes: the least the player loads.
void write_small_module() {
    tools::XmModule module;
    module.channels = 1;
    module.patterns.emplace_back(1, 1);
    module.orders = {0};
    tools::XmInstrument instrument;
    tools::XmSample sample;
    sample.set_8bit(std::vector<int8_t>(16, 0));
    instrument.samples.push_back(sample);
    module.instruments.push_back(instrument);
    tools::write_xm_file(module, fuzz::scratch_folder() / "rlz.xm");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool module_written = (write_small_module(), true);
    (void)module_written;
    fuzz::write_file(fuzz::scratch_folder() / "picture.rlz", data, size);
    zot::reset_program_state();
    machine::Machine m(fuzz::small_machine());
    fuzz::answer_dialog(m, 4);
    try {
        platform::run_program(m, [&] {
            uint32_t host_area = 0;
            if (zot::ZOT_init("rlz.xm", 64, host_area) != zot::StatusOk) __builtin_trap();
            zot::rlz_load("picture.rlz", host_area);
        });
    } catch (const machine::MachineFault&) {
        // An unpacked size past the end of RAM is the machine's fault report, which is
        // the designed outcome for a caller that gives too small an area.
    }
    return 0;
}
