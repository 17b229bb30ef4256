// KADMO.EXE on the PCs of its day: DOSBox at a fixed, low speed runs the show on a song
// whose eight channels all play (the default show's most), and the DOS build's interrupt
// report (/T) must show that the timer handler, with the engine and, for the Sound
// Blaster, the software mixer in it, always returned before the next tick came: no tick
// late or lost, so no block of the Sound Blaster played twice. The speeds are the
// README's (DOS section); each fails on the build before (the UltraSound's on the -Os build, the
// Sound Blaster's on the -O2 build before the register-short tuning). Skipped where
// DOSBox or the .EXE is not there.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "tests/dos/dos_songs.h"
#include "tests/frontend/show_run.h"
#include "tools/xm_writer.h"

namespace {

namespace fs = std::filesystem;
using frontend::testing::read_file_text;
using frontend::testing::run_program;

// Eight looped square waves, one a channel, started one a row on the first eight rows
// and never stopped; then 31 orders of an empty 2-row pattern, at 6 ticks a row and BPM
// 125 (20 ms a tick): order position 29 comes after 7.7 seconds, and all eight voices
// play (the default show's most) from the first second on.
tools::XmModule eight_voices() {
    tools::XmModule song;
    song.name = "dos timing";
    song.channels = 8;
    song.tempo = 6;
    song.bpm = 125;
    song.orders.assign(32, 1);
    song.orders[0] = 0;
    tools::XmPattern start(8, 8);
    for (uint16_t c = 0; c < 8; ++c) start.at(c, c) = tools::XmCell{tools::xm_note(3 + c % 3, (7 * c) % 12), 1, 0x40, 0, 0};
    song.patterns.push_back(start);
    song.patterns.push_back(tools::XmPattern(2, 8));
    tools::XmInstrument instrument;
    instrument.name = "square";
    instrument.samples.push_back(tests_dos::looped_square());
    song.instruments.push_back(instrument);
    return song;
}

struct Timing {
    uint32_t handled = 0;
    uint32_t overran = 0;
};

// The /T lines: "/T: IRQ n: H handled, O came again before the handler returned".
std::map<int, Timing> timing_report(const std::string& printed) {
    std::map<int, Timing> lines;
    const std::regex line(R"(/T: IRQ (\d): (\d+) handled, (\d+) came again before the handler returned)");
    for (auto it = std::sregex_iterator(printed.begin(), printed.end(), line); it != std::sregex_iterator(); ++it)
        lines[std::stoi((*it)[1])] = Timing{static_cast<uint32_t>(std::stoul((*it)[2])),
                                            static_cast<uint32_t>(std::stoul((*it)[3]))};
    return lines;
}

struct Case {
    const char* name;
    const char* device;  // as kadmo's --device takes it
    int cycles;
    bool sound_blaster;
};

class DosboxTiming : public ::testing::TestWithParam<Case> {};

TEST_P(DosboxTiming, NoTickComesLate) {
#if !defined(KADMO_DOS_EXE) || !defined(KADMO_DOSBOX_RUNNER)
    GTEST_SKIP() << "KADMO.EXE is not built here (no g++ -m16 with the 32-bit headers)";
#else
    if (!frontend::testing::find_on_path("dosbox")) GTEST_SKIP() << "DOSBox is not installed";
    const Case& c = GetParam();
    const fs::path drive =
        fs::temp_directory_path() / ("kadmo_dosbox_timing_" + std::string(c.name) + "_" + std::to_string(::getpid()));
    fs::remove_all(drive);
    fs::create_directories(drive);
    const fs::path show = frontend::testing::write_default_show("dosbox_timing");
    fs::copy(show, drive, fs::copy_options::recursive);
    fs::remove_all(show);
    tools::write_xm_file(eight_voices(), drive / "szia_any.uuu");
    fs::copy_file(KADMO_DOS_EXE, drive / "KADMO.EXE");
    const fs::path scratch = drive.string() + "_scratch";
    fs::create_directories(scratch);

    const fs::path file = scratch / "printed.txt";
    const frontend::testing::ProgramRun dosbox =
        run_program({"/usr/bin/env", "DOSBOX_CYCLES=" + std::to_string(c.cycles), "/bin/bash", KADMO_DOSBOX_RUNNER,
                     drive.string(), file.string(), "KADMO.EXE", "/T", tests_dos::dialog_keystrokes(c.device)},
                    scratch);
    ASSERT_EQ(dosbox.exit_code, 0) << dosbox.err;
    const std::string printed = read_file_text(file);
    const std::map<int, Timing> report = timing_report(printed);
    ASSERT_TRUE(report.contains(0)) << printed;
    // About 1,000 ticks a second for the 7 s of the song.
    EXPECT_GT(report.at(0).handled, 6500u) << printed;
    EXPECT_EQ(report.at(0).overran, 0u) << printed;
    if (c.sound_blaster) {
        // One block every 50 bytes at the time constant's 43,478 a second: 870 a second,
        // 0.87 of the ticks, as long as no tick is lost.
        ASSERT_TRUE(report.contains(7)) << printed;
        const double blocks_per_tick = static_cast<double>(report.at(7).handled) / report.at(0).handled;
        EXPECT_NEAR(blocks_per_tick, 43478.26 / 50 / 1000.15, 0.01) << printed;
    }
    fs::remove_all(scratch);
    fs::remove_all(drive);
#endif
}

INSTANTIATE_TEST_SUITE_P(Speeds, DosboxTiming,
                         ::testing::Values(Case{"SoundBlasterAt19500Cycles", "sb22", 19500, true},
                                           Case{"UltraSoundAt3000Cycles", "ultrasound", 3000, false}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
