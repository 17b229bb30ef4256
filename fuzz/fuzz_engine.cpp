// The engine playing arbitrary pattern data: the input becomes the packed data of the
// patterns of an otherwise valid module, which then plays for a few thousand ticks.
#include "fuzz/fuzz_harness.h"
#include "player/zot.h"
#include "tools/xm_writer.h"
#include "platform/emulated/binding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    tools::XmModule module;
    module.channels = static_cast<uint16_t>(1 + data[0] % 32);
    module.tempo = static_cast<uint16_t>(data[1] % 32);
    module.bpm = static_cast<uint16_t>(32 + data[2]);
    const int device = 1 + data[3] % 4;
    data += 4;
    size -= 4;
    // Up to four patterns of the input's bytes, and an order list that visits them.
    const size_t patterns = 1 + size / 2048;
    for (size_t p = 0; p < patterns && p < 4; ++p) {
        tools::XmPattern pattern(static_cast<uint16_t>(1 + (p * 37 + size) % 255), module.channels);
        const size_t begin = p * size / patterns, end = (p + 1) * size / patterns;
        pattern.packed = std::vector<uint8_t>(data + begin, data + end);
        module.patterns.push_back(std::move(pattern));
        module.orders.push_back(static_cast<uint8_t>(p));
    }
    for (int i = 0; i < 3; ++i) {
        tools::XmInstrument instrument;
        tools::XmSample sample;
        std::vector<int8_t> wave(static_cast<size_t>(64 + i * 500));
        for (size_t k = 0; k < wave.size(); ++k) wave[k] = static_cast<int8_t>(k * (7 + i));
        sample.set_8bit(wave);
        sample.type = static_cast<uint8_t>(i);
        sample.loop_start = static_cast<uint32_t>(i * 10);
        sample.loop_length = static_cast<uint32_t>(i * 20);
        instrument.samples.push_back(std::move(sample));
        module.instruments.push_back(std::move(instrument));
    }
    const auto bytes = tools::build_xm(module);
    fuzz::write_file(fuzz::scratch_folder() / "engine.xm", bytes.data(), bytes.size());

    zot::reset_program_state();
    machine::Machine m(fuzz::small_machine());
    fuzz::answer_dialog(m, device);
    try {
        platform::run_program(m, [&] {
            uint32_t host_area = 0;
            if (zot::ZOT_init("engine.xm", 1024, host_area) != zot::StatusOk) return;
            zot::ZOT_play(0);
            const machine::Ticks end = m.now() + 3 * machine::ClockRateHz;  // about 3000 ticks
            while (m.now() < end) m.idle();
            zot::ZOT_exit();
        });
    } catch (const machine::MachineFault&) {
        __builtin_trap();
    }
    return 0;
}
