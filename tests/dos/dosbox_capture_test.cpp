// KADMO.EXE's sound and picture in DOSBox against kadmo's for the same run. DOSBox's own
// capture (its mixer's output and its screenshot, taken under a virtual X display) is
// compared with kadmo's WAV and frames: the sound by pitch, note onsets and the level's
// course (DOSBox's output is not sample-identical from run to run, and its mixer scales
// the cards differently), the first picture pixel for pixel. Skipped where DOSBox,
// Xvfb, xdotool or the .EXE are missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/dos/dos_songs.h"
#include "tests/frontend/show_run.h"
#include "tools/png_io.h"
#include "tools/xm_writer.h"

namespace {

namespace fs = std::filesystem;
using frontend::testing::run_program;

// Tempo 255: 9 timer interrupts a tick. Position 0 is one 8-row pattern at speed 31
// (2.2 s of one A-4, all of it in the first picture's row group); positions 1 to 31 are a
// 4-row pattern at speed 2 whose A-5 sounds for two rows and is silenced for two, a note
// every 72 ms, until position 29 ends the show.
tools::XmModule capture_song() {
    tools::XmModule song;
    song.name = "dos capture";
    song.channels = 4;
    song.tempo = 2;
    song.bpm = 255;
    song.orders.assign(32, 1);
    song.orders[0] = 0;
    tools::XmPattern held(8, 4);
    held.at(0, 0) = tools::XmCell{tools::xm_note(9, 4), 1, 0x50, 0xF, 31};
    tools::XmPattern beat(4, 4);
    beat.at(0, 0) = tools::XmCell{tools::xm_note(9, 5), 1, 0x50, 0xF, 2};
    beat.at(2, 0) = tools::XmCell{0, 0, 0x10, 0, 0};
    song.patterns = {held, beat};
    tools::XmInstrument instrument;
    instrument.name = "square";
    instrument.samples.push_back(tests_dos::looped_square());
    song.instruments.push_back(instrument);
    return song;
}

// The left channel of a PCM WAV file (8- or 16-bit) as values in -32768..32767. (The
// channels are not mixed: the Sound Blaster devices play the right one inverted.)
struct Sound {
    uint32_t rate = 0;
    std::vector<double> samples;
};

Sound read_wav(const fs::path& path) {
    const std::string bytes = frontend::testing::read_file_text(path);
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    Sound sound;
    uint32_t channels = 0, bits = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const uint32_t length = u32(at + 4);
        const size_t body = at + 8;
        if (id == "fmt ") {
            channels = u16(body + 2);
            sound.rate = u32(body + 4);
            bits = u16(body + 14);
        } else if (id == "data" && channels != 0) {
            const size_t frame = channels * bits / 8;
            const size_t end = std::min(bytes.size(), body + length);
            for (size_t f = body; f + frame <= end; f += frame)
                sound.samples.push_back(bits == 16 ? static_cast<int16_t>(u16(f))
                                                   : (static_cast<uint8_t>(bytes[f]) - 128) * 256.0);
        }
        at = body + length + (length & 1);
    }
    return sound;
}

// What the comparison looks at: the level (RMS) in 5 ms windows from the first sound on,
// divided by the level of the held note; the onsets (a window over half that level after
// one under a tenth), in ms after the first; the held note's pitch from its zero
// crossings.
struct Shape {
    std::vector<double> level;
    std::vector<double> onsets_ms;
    double pitch_hz = 0;
};

Shape shape_of(const Sound& sound) {
    Shape shape;
    const size_t window = sound.rate / 200;
    std::vector<double> rms;
    for (size_t at = 0; at + window <= sound.samples.size(); at += window) {
        double sum = 0;
        for (size_t i = at; i < at + window; ++i) sum += sound.samples[i] * sound.samples[i];
        rms.push_back(std::sqrt(sum / window));
    }
    const auto first = std::find_if(rms.begin(), rms.end(), [](double r) { return r > 300; });
    if (first == rms.end()) return shape;
    const size_t start = static_cast<size_t>(first - rms.begin());
    // The held note: from 0.1 s to 2 s after its start.
    const size_t held_from = start + 20, held_to = std::min(rms.size(), start + 400);
    double held = 0;
    for (size_t w = held_from; w < held_to; ++w) held += rms[w];
    held /= static_cast<double>(held_to - held_from);
    bool quiet = true;
    for (size_t w = start; w < rms.size(); ++w) {
        const double level = rms[w] / held;
        shape.level.push_back(level);
        if (quiet && level > 0.5) shape.onsets_ms.push_back(5.0 * static_cast<double>(w - start));
        if (level > 0.5) quiet = false;
        if (level < 0.1) quiet = true;
    }
    size_t crossings = 0;
    for (size_t i = held_from * window + 1; i < held_to * window; ++i)
        if ((sound.samples[i - 1] < 0) != (sound.samples[i] < 0)) ++crossings;
    shape.pitch_hz = static_cast<double>(crossings) / 2.0 * sound.rate / static_cast<double>((held_to - held_from) * window);
    return shape;
}

// The palette entry of each pixel as the DAC holds it (6 bits a component).
std::vector<uint8_t> dac_pixels(const tools::Image& image) {
    std::vector<uint8_t> rgb;
    for (uint8_t index : image.pixels)
        for (int c = 0; c < 3; ++c)
            rgb.push_back(static_cast<size_t>(index) * 3 + c < image.palette.size() ? image.palette[index * 3 + c] >> 2 : 0);
    return rgb;
}

class DosboxCapture : public ::testing::TestWithParam<std::string> {};

TEST_P(DosboxCapture, SoundsAndLooksAsKadmo) {
#if !defined(KADMO_DOS_EXE)
    GTEST_SKIP() << "KADMO.EXE is not built here (no g++ -m16 with the 32-bit headers)";
#else
    for (const char* program : {"dosbox", "Xvfb", "xdotool"})
        if (!frontend::testing::find_on_path(program)) GTEST_SKIP() << program << " is not installed";
    const std::string device = GetParam();
    const bool ultrasound = device == "ultrasound";
    const fs::path drive = fs::temp_directory_path() / ("kadmo_dosbox_capture_" + device + "_" + std::to_string(::getpid()));
    fs::remove_all(drive);
    std::string error;
    ASSERT_TRUE(tools::write_show_data(drive, [](const std::string&) {}, error)) << error;
    tools::write_xm_file(capture_song(), drive / "szia_any.uuu");
    fs::copy_file(KADMO_DOS_EXE, drive / "KADMO.EXE");
    const fs::path scratch = drive.string() + "_scratch";
    fs::create_directories(scratch / "frames");

    std::vector<std::string> kadmo_run = {KADMO_BINARY, drive.string(), "--headless", "--device", device,
                                          "--wav", (scratch / "kadmo.wav").string()};
    if (ultrasound) kadmo_run.insert(kadmo_run.end(), {"--frames", (scratch / "frames").string()});
    const frontend::testing::ProgramRun kadmo = run_program(kadmo_run, scratch);
    ASSERT_EQ(kadmo.exit_code, 0) << kadmo.err;

    const Shape ours = shape_of(read_wav(scratch / "kadmo.wav"));
    ASSERT_FALSE(ours.level.empty());
    fs::path first_picture;
    tools::Image frame;
    if (ultrasound) {
        // kadmo's frame of the first picture: the last one before 1 s of the show.
        for (const auto& entry : fs::directory_iterator(scratch / "frames")) {
            const std::string name = entry.path().filename().string();  // frame_NNNNNN_MMMMMMms.png
            if (std::stoul(name.substr(13, 6)) < 1000 && (first_picture.empty() || entry.path() > first_picture))
                first_picture = entry.path();
        }
        ASSERT_FALSE(first_picture.empty());
        ASSERT_TRUE(tools::read_png(first_picture.string(), frame, error)) << error;
        ASSERT_TRUE(frame.indexed);
    }

    // The dialog's answers: the UltraSound at 240h, the Sound Blaster at 220h/7.
    const std::string keys = ultrasound ? "/K:Enter,Right,Right,Enter" : "/K:Right,Right,Enter,Enter,Enter";
    // What differs between DOSBox's run and kadmo's; empty when they agree.
    const auto compare_with_dosbox = [&]() -> std::string {
        fs::remove_all(scratch / "dosbox");
        // Screenshots around 2 s after the start: the first picture is up from about 1 s to
        // 3 s (later when the computer is busy and DOSBox falls behind).
        const frontend::testing::ProgramRun dosbox =
            run_program({"/bin/bash", KADMO_DOSBOX_CAPTURE, drive.string(), (scratch / "dosbox").string(),
                         ultrasound ? "1.4,1.8,2.2,2.6,3.0" : "-", "KADMO.EXE", keys},
                        scratch);
        if (dosbox.exit_code != 0) return "the capture failed (" + std::to_string(dosbox.exit_code) + "): " + dosbox.err;
        std::ostringstream problems;
        const Shape theirs = shape_of(read_wav(scratch / "dosbox" / "sound.wav"));
        if (theirs.level.empty()) return "DOSBox's capture is silent";
        // DOSBox 0.74 plays the Sound Blaster's bytes a little fast: the same 101 bytes a
        // half period as kadmo's card, but at about 44,100 a second where the time constant
        // gives 43,478, so its pitch comes out about 2 % high. The UltraSound's matches.
        if (std::abs(theirs.pitch_hz - ours.pitch_hz) > ours.pitch_hz * (ultrasound ? 0.01 : 0.03))
            problems << "pitch " << theirs.pitch_hz << " Hz against kadmo's " << ours.pitch_hz << " Hz; ";
        // Every note of kadmo's run, at its time (DOSBox's capture goes on until DOSBox ends).
        if (theirs.onsets_ms.size() < ours.onsets_ms.size())
            problems << theirs.onsets_ms.size() << " notes against kadmo's " << ours.onsets_ms.size() << "; ";
        for (size_t i = 0; i < ours.onsets_ms.size() && i < theirs.onsets_ms.size(); ++i)
            if (std::abs(theirs.onsets_ms[i] - ours.onsets_ms[i]) > 15.0)
                problems << "note " << i << " at " << theirs.onsets_ms[i] << " ms against kadmo's " << ours.onsets_ms[i]
                         << " ms; ";
        double difference = 0;
        const size_t compared = std::min(theirs.level.size(), ours.level.size());
        for (size_t w = 0; w < compared; ++w) difference += std::abs(theirs.level[w] - ours.level[w]);
        if (difference / static_cast<double>(compared) >= 0.15)
            problems << "level differs by " << difference / static_cast<double>(compared) << " on average; ";
        if (ultrasound) {
            int shots = 0;
            bool equal = false;
            for (; fs::exists(scratch / "dosbox" / ("screen_" + std::to_string(shots) + ".png")); ++shots) {
                tools::Image screenshot;
                const fs::path shot = scratch / "dosbox" / ("screen_" + std::to_string(shots) + ".png");
                if (!tools::read_png(shot.string(), screenshot, error)) return shot.string() + ": " + error;
                equal = equal || (screenshot.indexed && screenshot.width == frame.width &&
                                  screenshot.height == frame.height && dac_pixels(screenshot) == dac_pixels(frame));
            }
            if (shots == 0) problems << "DOSBox took no screenshot; ";
            else if (!equal)
                problems << "none of DOSBox's " << shots << " screenshots is kadmo's " << first_picture.string() << "; ";
        }
        return problems.str();
    };
    // DOSBox runs in real time: on a busy computer it can fall behind and its sound then
    // stretches or stutters. A capture that does not agree is taken again, up to three times.
    std::string problems;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        problems = compare_with_dosbox();
        if (problems.empty()) break;
        std::cerr << "DOSBox's capture " << attempt << " does not agree with kadmo's run: " << problems << "\n";
    }
    EXPECT_EQ(problems, "") << "in three captures";
    fs::remove_all(scratch);
    fs::remove_all(drive);
#endif
}

// The Sound Blaster as "SB 22 srnd" (the card in mono mode): in stereo mode, which "SB 44
// mono" sets, DOSBox 0.74 takes the time constant as the rate of each channel and plays
// the blocks twice as fast as a Sound Blaster Pro does (1,650 interrupts a second where
// the card gives 870), so its capture of that device cannot be compared.
INSTANTIATE_TEST_SUITE_P(Devices, DosboxCapture, ::testing::Values("ultrasound", "sb22"));

}  // namespace
