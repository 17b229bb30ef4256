// Figures of the whole show and of its parts, for scripts/bench.sh. Each command prints
// "key=value" lines on standard output (times in CPU seconds or milliseconds):
//
//   make-data DIR                 writes the default show into DIR
//   make-module FILE              writes a module of about 1 MB: 48 patterns of 64 rows
//                                 and 8 channels, ten instruments, half of them 16-bit
//   show DIR DEVICE               the headless show from DIR through the runner, the
//                                 dialog answered by its keys; virtual and CPU time,
//                                 ZOT_init, load_image_bank and mix_fill inside the run
//   play MODULE DEVICE WAV        what `kadmo play --wav` does, in this process
//   gf1 VOICES SECONDS            the GF1's rendering alone: VOICES looping voices
//   wav-seconds WAV               the length of a WAV file's sound
//   exec -- COMMAND ARGS...       runs COMMAND as a child; its CPU time, wall time and
//                                 peak memory (the child's own output is left alone)
//
// DEVICE is ultrasound, sb44, sb22 or none. The link wraps ZOT_init, load_image_bank and
// mix_fill (see CMakeLists.txt), so the times of those three come from the real run.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "frontend/outputs/wav_writer.h"
#include "frontend/runner/key_script.h"
#include "frontend/runner/runner.h"
#include "host/program_state.h"
#include "machine/clock.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "platform/emulated/binding.h"
#include "platform/platform.h"
#include "tools/show_data.h"
#include "tools/xm_writer.h"

namespace {

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long max_rss_kb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Timings gathered by the wrapped functions.
struct WrapTimes {
    double zot_init_s = 0;
    double image_bank_s = 0;
    // mix_fill: every call, also those that find no half to fill and return at once.
    // Measured on the monotonic clock, which is cheap enough to read a thousand times a
    // second; the process runs on one thread and does nothing else meanwhile.
    std::chrono::steady_clock::duration mix_fill{};
    uint64_t mix_fill_calls = 0;
};
WrapTimes wrap_times;

}  // namespace

// The program's functions under the linker's --wrap: each call from another object file
// lands here, and __real_ is the original.
extern "C" {
uint16_t __real__ZN3zot8ZOT_initEPKcjRj(const char* module_file, uint32_t host_request_kb, uint32_t& host_area);
void __real__ZN3zot15load_image_bankEv();
void __real__ZN3zot8mix_fillEv();

uint16_t __wrap__ZN3zot8ZOT_initEPKcjRj(const char* module_file, uint32_t host_request_kb, uint32_t& host_area) {
    const double start = process_cpu_seconds();
    const uint16_t status = __real__ZN3zot8ZOT_initEPKcjRj(module_file, host_request_kb, host_area);
    wrap_times.zot_init_s += process_cpu_seconds() - start;
    return status;
}

void __wrap__ZN3zot15load_image_bankEv() {
    const double start = process_cpu_seconds();
    __real__ZN3zot15load_image_bankEv();
    wrap_times.image_bank_s += process_cpu_seconds() - start;
}

void __wrap__ZN3zot8mix_fillEv() {
    const auto start = std::chrono::steady_clock::now();
    __real__ZN3zot8mix_fillEv();
    wrap_times.mix_fill += std::chrono::steady_clock::now() - start;
    ++wrap_times.mix_fill_calls;
}
}

namespace {

namespace fs = std::filesystem;

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The Sound Blaster's interrupt on IRQ 7 (device_keys), through the PIC's base 8.
constexpr uint8_t SbVector = 0x08 + 7;

// Remembers the machine of the run, to read its clock when the run is over, and counts
// the Sound Blaster's block-end interrupts: each ends a half of the DMA buffer played.
class ClockWatch : public frontend::LiveView, public machine::InterruptObserver {
public:
    explicit ClockWatch(machine::AudioSink* audio = nullptr) : audio_(audio) {}
    void attach(machine::Machine& machine, frontend::KeyFeeder&) override {
        machine_ = &machine;
        machine.cpu().add_interrupt_observer(this);
    }
    machine::AudioSink* audio_sink() override { return audio_; }
    void detach() override {
        if (machine_) {
            end_ = machine_->now();
            machine_->cpu().remove_interrupt_observer(this);
        }
        machine_ = nullptr;
    }
    void interrupt_entered(uint8_t vector) override {
        if (vector == SbVector) ++sb_blocks_;
    }
    void interrupt_returned(uint8_t) override {}
    machine::Ticks end() const { return end_; }
    uint64_t sb_blocks() const { return sb_blocks_; }

private:
    machine::AudioSink* audio_;
    machine::Machine* machine_ = nullptr;
    machine::Ticks end_ = 0;
    uint64_t sb_blocks_ = 0;
};

// The dialog's answers for a device: the UltraSound at 240h, a Sound Blaster at 220h on
// IRQ 7.
std::vector<frontend::KeyPress> device_keys(const std::string& name) {
    frontend::DialogAnswer answer;
    answer.device = frontend::parse_dialog_device(name);
    if (*answer.device == frontend::DialogDevice::UltraSound) answer.port = 0x240;
    if (*answer.device == frontend::DialogDevice::Sb44 || *answer.device == frontend::DialogDevice::Sb22) {
        answer.port = 0x220;
        answer.irq = 7;
    }
    return frontend::dialog_keys(answer);
}

// Sound seconds that the card's blocks stand for: 50 bytes each (a half of the player's
// DMA buffer), 43,478 bytes a second.
double played_seconds(uint64_t blocks) { return static_cast<double>(blocks) * 50 / 43'478.0; }

void print_wrap_times(const ClockWatch& watch) {
    std::printf("zot_init_ms=%.3f\n", wrap_times.zot_init_s * 1e3);
    std::printf("image_bank_ms=%.3f\n", wrap_times.image_bank_s * 1e3);
    const double fill_s = std::chrono::duration<double>(wrap_times.mix_fill).count();
    std::printf("mix_fill_calls=%" PRIu64 "\nsb_blocks=%" PRIu64 "\n", wrap_times.mix_fill_calls, watch.sb_blocks());
    std::printf("mix_fill_ms=%.3f\n", fill_s * 1e3);
    if (watch.sb_blocks() > 0)
        std::printf("mix_fill_ms_per_s=%.3f\n", fill_s * 1e3 / played_seconds(watch.sb_blocks()));
}

int command_make_data(const fs::path& folder) {
    std::string error;
    if (!tools::write_show_data(folder, [](const std::string&) {}, error)) {
        std::fprintf(stderr, "make-data: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int command_make_module(const fs::path& file) {
    tools::XmModule m;
    m.channels = 8;
    for (int p = 0; p < 48; ++p) {
        tools::XmPattern pattern(64, 8);
        for (uint16_t r = 0; r < 64; r += 2)
            for (uint16_t c = 0; c < 8; ++c)
                pattern.at(r, c) = {static_cast<uint8_t>(25 + (r + 3 * c + p) % 48), static_cast<uint8_t>(1 + c),
                                    0x40, 0x0A, 0x01};
        m.patterns.push_back(pattern);
        m.orders.push_back(static_cast<uint8_t>(p));
    }
    for (int i = 0; i < 10; ++i) {
        tools::XmInstrument instrument;
        tools::XmSample sample;
        const size_t length = 60 * 1024;
        if (i % 2 == 0) {
            std::vector<int8_t> values(length);
            for (size_t k = 0; k < length; ++k) values[k] = static_cast<int8_t>((k * (i + 1)) % 200 - 100);
            sample.set_8bit(values);
        } else {
            std::vector<int16_t> values(length);
            for (size_t k = 0; k < length; ++k) values[k] = static_cast<int16_t>((k * (i + 1) * 97) % 50000 - 25000);
            sample.set_16bit(values);
        }
        sample.type |= tools::XmLoopForward;
        sample.loop_length = static_cast<uint32_t>(sample.data.size());
        instrument.samples = {sample};
        m.instruments.push_back(instrument);
    }
    tools::write_xm_file(m, file);
    return 0;
}

int command_show(const fs::path& folder, const std::string& device) {
    frontend::ShowRequest request;
    request.dir = folder;
    request.settings.keys = device_keys(device);
    NullBuffer null_buffer;
    std::ostream quiet(&null_buffer);
    ClockWatch watch;
    const double start = process_cpu_seconds();
    const int code = frontend::run_show(request, quiet, std::cerr, &watch);
    const double cpu = process_cpu_seconds() - start;
    const double virtual_s = machine::ticks_to_seconds(watch.end());
    std::printf("exit=%d\nvirtual_s=%.3f\ncpu_s=%.4f\nrealtime_x=%.1f\n", code, virtual_s, cpu, virtual_s / cpu);
    print_wrap_times(watch);
    std::printf("max_rss_kb=%ld\n", max_rss_kb());
    return code;
}

int command_play(const fs::path& module, const std::string& device, const std::string& wav_path) {
    frontend::PlayRequest request;
    request.module = module;
    request.settings.keys = device_keys(device);
    NullBuffer null_buffer;
    std::ostream quiet(&null_buffer);
    frontend::WavWriter wav(wav_path);
    ClockWatch watch(&wav);
    const double start = process_cpu_seconds();
    const int code = frontend::run_play(request, quiet, std::cerr, &watch);
    wav.close();
    const double cpu = process_cpu_seconds() - start;
    std::printf("exit=%d\nvirtual_s=%.3f\ncpu_s=%.4f\n", code, machine::ticks_to_seconds(watch.end()), cpu);
    print_wrap_times(watch);
    return code;
}

// Counts what the card gives out, as a file sink would receive it.
class CountingSink : public machine::AudioSink {
public:
    void audio_format(const machine::AudioFormat& f) override { format = f; }
    void audio_frames(const uint8_t* data, size_t bytes, machine::Ticks) override {
        total += bytes;
        if (bytes) checksum += data[bytes - 1];
    }
    machine::AudioFormat format;
    uint64_t total = 0;
    uint64_t checksum = 0;
};

// The GF1 on its own: VOICES voices loop an 8-bit sample from DRAM at different pitches,
// volumes and pan positions, and the machine runs for SECONDS of virtual time with only
// the card's rendering to do.
int command_gf1(int voices, int seconds) {
    if (voices < 1 || voices > 32 || seconds < 1) {
        std::fprintf(stderr, "gf1: VOICES 1..32, SECONDS >= 1\n");
        return 2;
    }
    machine::MachineOptions options;
    options.sb.present = false;
    options.dos_root = fs::temp_directory_path().string();
    machine::Machine m(options);
    CountingSink sink;
    m.set_audio_sink(&sink);
    const uint16_t base = options.gus.base_port;
    const uint16_t voice_port = base + 0x102, select = base + 0x103, data16 = base + 0x104, data8 = base + 0x105,
                   dram = base + 0x107;
    constexpr uint32_t SampleBytes = 8192;
    double cpu = 0;
    platform::run_program(m, [&] {
        auto reg8 = [&](uint8_t reg, uint8_t value) {
            platform::out8(select, reg);
            platform::out8(data8, value);
        };
        auto reg16 = [&](uint8_t reg, uint16_t value) {
            platform::out8(select, reg);
            platform::out16(data16, value);
        };
        // Address registers: the high part holds address bits 7-19, the low part bits 0-6
        // in its bits 9-15.
        auto address = [&](uint8_t high_reg, uint32_t a) {
            reg16(high_reg, static_cast<uint16_t>((a >> 7) & 0x1FFF));
            reg16(static_cast<uint8_t>(high_reg + 1), static_cast<uint16_t>((a & 0x7F) << 9));
        };
        reg8(0x4C, 0x00);
        reg8(0x4C, 0x03);  // run, DAC on
        reg8(0x0E, static_cast<uint8_t>(0xC0 | (voices < 14 ? 13 : voices - 1)));
        // A sample of two sawtooth periods of different lengths.
        for (uint32_t i = 0; i < SampleBytes; ++i) {
            reg16(0x43, static_cast<uint16_t>(i));
            reg8(0x44, static_cast<uint8_t>(i >> 16));
            platform::out8(dram, static_cast<uint8_t>((i * 3) ^ (i >> 5)));
        }
        for (int v = 0; v < voices; ++v) {
            platform::out8(voice_port, static_cast<uint8_t>(v));
            reg16(0x01, static_cast<uint16_t>(300 + 97 * v));  // under one byte a frame
            address(0x02, 64);
            address(0x04, SampleBytes - 64 - 13 * static_cast<uint32_t>(v));
            address(0x0A, 64 + 100 * static_cast<uint32_t>(v));
            reg16(0x09, static_cast<uint16_t>(0xE000 + 0x40 * v));
            reg8(0x0C, static_cast<uint8_t>(v & 15));
            reg8(0x00, 0x08);  // looping, running
        }
        const double start = process_cpu_seconds();
        m.run_until(m.now() + static_cast<machine::Ticks>(seconds) * machine::ClockRateHz);
        cpu = process_cpu_seconds() - start;
    });
    const uint32_t frame_bytes = sink.format.channels * (sink.format.format == machine::SampleFormat::Signed16 ? 2u : 1u);
    const double sound_s = frame_bytes && sink.format.rate_hz
                               ? static_cast<double>(sink.total) / frame_bytes / sink.format.rate_hz
                               : 0.0;
    std::printf("voices=%d\nrate_hz=%u\nsound_s=%.3f\ncpu_s=%.4f\n", voices, sink.format.rate_hz, sound_s, cpu);
    if (sound_s > 0) std::printf("gf1_ms_per_s=%.3f\n", cpu * 1e3 / sound_s);
    std::printf("checksum=%" PRIu64 "\n", sink.checksum);
    return sound_s > 0 ? 0 : 1;
}

uint32_t le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The length of a PCM WAV file's sound: its data chunk's size over the byte rate.
int command_wav_seconds(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        std::fprintf(stderr, "wav-seconds: %s is not a WAV file\n", path.c_str());
        return 1;
    }
    uint32_t byte_rate = 0;
    uint64_t data = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = le32(bytes.data() + at + 4);
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && at + 20 <= bytes.size())
            byte_rate = le32(bytes.data() + at + 16);
        if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            // A streaming writer may leave the size open; the file's rest is the data.
            data = std::min<uint64_t>(size, bytes.size() - at - 8);
            break;
        }
        at += 8 + size + (size & 1);
    }
    if (byte_rate == 0) {
        std::fprintf(stderr, "wav-seconds: %s has no format chunk\n", path.c_str());
        return 1;
    }
    std::printf("wav_s=%.3f\n", static_cast<double>(data) / byte_rate);
    return 0;
}

int command_exec(char** argv) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[0], argv);
        std::perror(argv[0]);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) < 0) {
        std::perror("wait4");
        return 2;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // On standard error, so that the child's own key=value lines stay apart.
    std::fprintf(stderr, "child_exit=%d\nchild_cpu_s=%.4f\nchild_wall_s=%.4f\nchild_max_rss_kb=%ld\n", code,
                 seconds(usage.ru_utime) + seconds(usage.ru_stime), wall, usage.ru_maxrss);
    return code;
}

int usage() {
    std::fprintf(stderr,
                 "usage: kadmo_bench make-data DIR | make-module FILE | show DIR DEVICE | play MODULE DEVICE WAV |\n"
                 "       gf1 VOICES SECONDS | wav-seconds WAV | exec -- COMMAND ARGS...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    try {
        if (command == "make-data" && argc == 3) return command_make_data(argv[2]);
        if (command == "make-module" && argc == 3) return command_make_module(argv[2]);
        if (command == "show" && argc == 4) return command_show(argv[2], argv[3]);
        if (command == "play" && argc == 5) return command_play(argv[2], argv[3], argv[4]);
        if (command == "gf1" && argc == 4) return command_gf1(std::atoi(argv[2]), std::atoi(argv[3]));
        if (command == "wav-seconds" && argc == 3) return command_wav_seconds(argv[2]);
        if (command == "exec" && argc >= 4 && std::strcmp(argv[2], "--") == 0) return command_exec(argv + 3);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kadmo_bench %s: %s\n", command.c_str(), error.what());
        return 2;
    }
    return usage();
}
