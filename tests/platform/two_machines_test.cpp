// Two virtual PCs in one process: each keeps its own clock, devices and firmware, and the
// show run on each of them gives the same sound, pictures and text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <filesystem>

#include "host/host.h"
#include "host/program_state.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/vga.h"
#include "platform/emulated/binding.h"
#include "platform/platform.h"
#include "player/player_state.h"
#include "tools/show_data.h"

namespace {

// What a run leaves: the sound, a checksum of every frame, the console text. The run is
// stopped after its first virtual seconds.
struct Recording : machine::AudioSink, machine::ConsoleSink, machine::VideoSink {
    // A refresh at exactly this tick is still recorded; the first one after it ends the run.
    static constexpr machine::Ticks Length = 3 * machine::ClockRateHz;
    void display_refresh(const machine::VgaState& vga, machine::Ticks at) override {
        // The throw leaves the running program through run_program, and the EXPECT_THROW in the
        // test takes it as the normal end of a run.
        if (at > Length) throw machine::RunStopped{};
        // The sum wraps modulo 2^64 and depends on order: multiplying by 31 before each addition
        // makes two exchanged neighbouring bytes give another sum.
        uint64_t sum = vga.mode;
        for (uint8_t d : vga.dac) sum = sum * 31 + d;
        // Without a pixel buffer the frame is still recorded, by its mode and palette alone.
        if (vga.pixels)
            for (uint32_t i = 0; i < machine::FrameBufferBytes; ++i) sum = sum * 31 + vga.pixels[i];
        frames.push_back(sum);
    }
    void audio_format(const machine::AudioFormat& f) override { formats.push_back(f); }
    void audio_frames(const uint8_t* data, size_t bytes, machine::Ticks) override { audio.insert(audio.end(), data, data + bytes); }
    void console_byte(uint8_t byte) override { text += static_cast<char>(byte); }
    std::vector<uint64_t> frames;
    std::vector<machine::AudioFormat> formats;
    std::vector<uint8_t> audio;
    std::string text;
};

TEST(TwoMachines, BothExistAtOnceAndTheShowIsTheSameOnEach) {
    // The process id keeps test processes that run side by side out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("kadmo_two_machines_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::string error;
    ASSERT_TRUE(tools::write_show_data(folder, [](const std::string&) {}, error)) << error;
    struct Case {
        const char* name;
        uint8_t device;
        uint16_t port;
    };
    for (const Case c : {Case{"ultrasound", zot::DeviceUltraSound, 0x240}, Case{"sb22", zot::DeviceSb22Srnd, 0x220}}) {
        SCOPED_TRACE(c.name);
        machine::MachineOptions o;
        o.dos_root = folder.string();
        // Both built before either runs.
        machine::Machine a(o);
        machine::Machine b(o);
        Recording ra, rb;
        const auto run = [&](machine::Machine& m, Recording& r) {
            m.set_audio_sink(&r);
            m.set_console_sink(&r);
            m.set_video_sink(&r);
            std::vector<uint8_t> keys;
            const uint8_t right = 0x4D, enter = 0x1C;
            auto press = [&](uint8_t scan, bool extended) {
                const auto k = machine::Keyboard::key_stroke(scan, extended);
                keys.insert(keys.end(), k.begin(), k.end());
            };
            // The dialog starts on device 1, so device n takes n - 1 Rights: none for the
            // UltraSound, two for the SB 22.
            for (int i = 1; i < c.device; ++i) press(right, true);
            press(enter, false);  // the device
            // The port field starts at 220h and each Right adds 10h: 0x240 gives (0x240 - 0x200) /
            // 16 = 4, so d runs over 2 and 3 and presses twice; 0x220 presses nothing.
            for (int d = 2; d < (c.port - 0x200) / 16; ++d) press(right, true);
            press(enter, false);  // the port
            if (c.device == zot::DeviceSb22Srnd) press(enter, false);  // IRQ 7
            m.keyboard().queue_scan_codes(keys);
            // The program's own state belongs to the process and not to a machine, so the second
            // run would start from what the first one left.
            zot::reset_program_state();
            EXPECT_THROW(platform::run_program(m, [] { zot::host_main(); }), machine::RunStopped);
            m.flush_audio();
        };
        run(a, ra);
        run(b, rb);
        // Both runs have to stop at the same virtual tick, whatever real time each of them took.
        EXPECT_EQ(a.now(), b.now());
        EXPECT_GT(ra.frames.size(), 200u);
        EXPECT_GT(ra.audio.size(), 10000u);
        EXPECT_NE(ra.audio, std::vector<uint8_t>(ra.audio.size(), ra.audio[0]));  // not silence
        EXPECT_EQ(ra.audio, rb.audio);
        EXPECT_EQ(ra.frames, rb.frames);
        EXPECT_EQ(ra.formats, rb.formats);
        EXPECT_EQ(ra.text, rb.text);
        // A run that ends by an exception must also unbind its machine, or this would still point
        // to b.
        EXPECT_EQ(platform::current_machine(), nullptr);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
