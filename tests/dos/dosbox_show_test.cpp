// KADMO.EXE on DOS: the same program built for real mode runs in DOSBox (headless, at a
// fixed speed, with an UltraSound at 240h and a Sound Blaster Pro at 220h/7), its dialog
// answered by the /K: keystroke option, and what it prints (redirected to a file) must
// be what kadmo's virtual PC prints for the same run, byte for byte once code page 437
// is read the way kadmo's transcript reads it. Skipped where DOSBox or the .EXE is not
// there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/outputs/console_text.h"
#include "frontend/runner/key_script.h"
#include "host/host.h"
#include "host/program_state.h"
#include "tests/dos/dos_songs.h"
#include "tests/frontend/show_run.h"
#include "tests/player/player_fixture.h"
#include "tools/xm_writer.h"

namespace {

namespace fs = std::filesystem;
using frontend::testing::read_file_text;
using frontend::testing::run_program;

bool dosbox_installed() { return frontend::testing::find_on_path("dosbox").has_value(); }

// A short song that the show plays to its end by itself: 32 orders of one 4-row
// pattern at 2 ticks a row and tempo 255 (9 timer interrupts a tick), so order position
// 29 comes after about 2 seconds; a looped square wave on channel 0 at each pattern's
// start. `two_samples` gives the instrument a second sample, which the player refuses.
tools::XmModule short_song(bool two_samples) {
    tools::XmModule song;
    song.name = "dos check";
    song.channels = 4;
    song.tempo = 2;
    song.bpm = 255;
    song.orders.assign(32, 0);
    tools::XmPattern pattern(4, 4);
    pattern.at(0, 0) = tools::XmCell{tools::xm_note(9, 4), 1, 0x50, 0, 0};
    song.patterns.push_back(pattern);
    tools::XmInstrument instrument;
    instrument.name = "square";
    instrument.samples.push_back(tests_dos::looped_square());
    if (two_samples) instrument.samples.push_back(instrument.samples.back());
    song.instruments.push_back(instrument);
    return song;
}

enum class Module { TwoSamples, Short };

struct DosRun {
    std::string name;
    Module module;
    std::string device;  // as kadmo's --device takes it
    int kadmo_exit_code;  // 1: kadmo reports the failed start-up
};

class DosboxShow : public ::testing::TestWithParam<DosRun> {
protected:
    static void SetUpTestSuite() {
#if defined(KADMO_DOS_EXE)
        if (!dosbox_installed()) return;
        show_ = frontend::testing::write_default_show("dosbox");
#endif
    }
    static void TearDownTestSuite() {
        if (!show_.empty()) fs::remove_all(show_);
    }

    // The show folder with the module asked for, KADMO.EXE beside it.
    fs::path make_drive(const DosRun& run) {
        const fs::path drive = fs::temp_directory_path() / ("kadmo_dosbox_" + run.name + "_" + std::to_string(::getpid()));
        fs::remove_all(drive);
        fs::copy(show_, drive, fs::copy_options::recursive);
        const fs::path module = drive / "szia_any.uuu";
        tools::write_xm_file(short_song(run.module == Module::TwoSamples), module);
#if defined(KADMO_DOS_EXE)
        fs::copy_file(KADMO_DOS_EXE, drive / "KADMO.EXE");
#endif
        return drive;
    }

    static fs::path show_;
};
fs::path DosboxShow::show_;

// Runs KADMO.EXE from `drive` in DOSBox with a keystroke option; `printed` gets what it
// wrote to its standard output.
bool run_in_dosbox(const fs::path& drive, const std::string& keystrokes, const fs::path& scratch, std::string& printed) {
#if defined(KADMO_DOSBOX_RUNNER)
    const fs::path file = scratch / "printed.txt";
    const frontend::testing::ProgramRun dosbox =
        run_program({"/bin/bash", KADMO_DOSBOX_RUNNER, drive.string(), file.string(), "KADMO.EXE", keystrokes}, scratch);
    EXPECT_EQ(dosbox.exit_code, 0) << dosbox.err;
    printed = read_file_text(file);
    return dosbox.exit_code == 0;
#else
    (void)drive, (void)keystrokes, (void)scratch, (void)printed;
    return false;
#endif
}

// What DOS wrote to the file, as kadmo's transcript shows the same bytes (kadmo ends its
// output with a newline when the program's last line had none).
std::string as_transcript(const std::string& bytes) {
    frontend::Transcript transcript;
    for (char c : bytes) transcript.console_byte(static_cast<uint8_t>(c));
    std::string text = transcript.text();
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text;
}

TEST_P(DosboxShow, PrintsWhatTheVirtualPcPrints) {
#if !defined(KADMO_DOS_EXE)
    GTEST_SKIP() << "KADMO.EXE is not built here (no g++ -m16 with the 32-bit headers)";
#else
    if (!dosbox_installed()) GTEST_SKIP() << "DOSBox is not installed";
    const DosRun& run = GetParam();
    const fs::path drive = make_drive(run);
    const fs::path scratch = drive.string() + "_scratch";
    fs::create_directories(scratch);

    const frontend::testing::ProgramRun kadmo =
        run_program({KADMO_BINARY, drive.string(), "--headless", "--device", run.device}, scratch);
    ASSERT_EQ(kadmo.exit_code, run.kadmo_exit_code) << kadmo.err;
    std::string printed;
    ASSERT_TRUE(run_in_dosbox(drive, tests_dos::dialog_keystrokes(run.device), scratch, printed));
    EXPECT_EQ(as_transcript(printed), kadmo.out);
    // The errorlevel: 1 after the fatal message, 0 after the show, as kadmo's exit code.
    EXPECT_EQ(read_file_text(scratch / "printed.txt.errorlevel"), std::to_string(run.kadmo_exit_code) + "\r\n");
    fs::remove_all(scratch);
    fs::remove_all(drive);
#endif
}

INSTANTIATE_TEST_SUITE_P(Runs, DosboxShow,
                         ::testing::Values(DosRun{"TwoSampleInstrument", Module::TwoSamples, "none", 1},
                                           DosRun{"NoSound", Module::Short, "none", 0},
                                           DosRun{"UltraSound", Module::Short, "ultrasound", 0},
                                           DosRun{"SoundBlaster", Module::Short, "sb44", 0}),
                         [](const ::testing::TestParamInfo<DosRun>& info) { return info.param.name; });

// The DOSBox configuration the build writes beside KADMO.EXE, as a user runs it from the
// show folder (its last line, KADMO.EXE, given keys and its output kept, then DOSBox
// left): the show runs on the PC that kadmo emulates, and prints what kadmo prints.
class DosboxConfiguration : public DosboxShow {};

TEST_F(DosboxConfiguration, TheBuildsConfigurationRunsTheShowFromItsFolder) {
#if !defined(KADMO_DOS_EXE)
    GTEST_SKIP() << "KADMO.EXE is not built here (no g++ -m16 with the 32-bit headers)";
#else
    if (!dosbox_installed()) GTEST_SKIP() << "DOSBox is not installed";
    const fs::path drive = make_drive(DosRun{"configuration", Module::Short, "ultrasound", 0});
    const fs::path scratch = drive.string() + "_scratch";
    fs::create_directories(scratch);
    std::string config = read_file_text(fs::path(KADMO_DOS_EXE).parent_path() / "kadmo-dosbox.conf");
    const std::string last = "\nKADMO.EXE\n";
    ASSERT_TRUE(config.ends_with(last)) << config;
    config.resize(config.size() - last.size());
    config += "\nKADMO.EXE " + tests_dos::dialog_keystrokes("ultrasound") + " > KADMOOUT.TXT\nexit\n";
    std::ofstream(drive / "kadmo-dosbox.conf") << config;

    const frontend::testing::ProgramRun dosbox = run_program(
        {"/bin/sh", "-c",
         "cd \"$1\" && HOME=\"$2\" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 dosbox -conf kadmo-dosbox.conf",
         "sh", drive.string(), scratch.string()},
        scratch);
    ASSERT_EQ(dosbox.exit_code, 0) << dosbox.err;
    const frontend::testing::ProgramRun kadmo =
        run_program({KADMO_BINARY, drive.string(), "--headless", "--device", "ultrasound"}, scratch);
    ASSERT_EQ(kadmo.exit_code, 0) << kadmo.err;
    EXPECT_EQ(as_transcript(read_file_text(drive / "KADMOOUT.TXT")), kadmo.out);
    fs::remove_all(scratch);
    fs::remove_all(drive);
#endif
}

// A keystroke option the start-up cannot carry out is refused before the program runs:
// nothing of the show is printed.
TEST(DosboxKeystrokes, BadOptionsAreRefusedBeforeTheProgramStarts) {
#if !defined(KADMO_DOS_EXE)
    GTEST_SKIP() << "KADMO.EXE is not built here (no g++ -m16 with the 32-bit headers)";
#else
    if (!dosbox_installed()) GTEST_SKIP() << "DOSBox is not installed";
    const fs::path drive = fs::temp_directory_path() / ("kadmo_dosbox_keys_" + std::to_string(::getpid()));
    fs::remove_all(drive);
    fs::create_directories(drive / "scratch");
    fs::copy_file(KADMO_DOS_EXE, drive / "KADMO.EXE");
    const std::string keys =
        "\" (keys: Left Right Up Down Enter KpEnter Kp0-Kp9 Esc Space Tab Backspace F1-F10, letters and digits)\r\n";
    const struct {
        std::string option;
        std::string printed;
    } cases[] = {
        {"/K:Right,Bogus,Enter", "/K: unknown key \"Bogus" + keys},
        {"/k:a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p",  // 16 keys; the option's letter in either case
         "/K: more keys than the keyboard buffer holds (15)\r\n"},
    };
    for (const auto& c : cases) {
        std::string printed;
        ASSERT_TRUE(run_in_dosbox(drive, c.option, drive / "scratch", printed)) << c.option;
        EXPECT_EQ(printed, c.printed) << c.option;
    }
    fs::remove_all(drive);
#endif
}

// kadmo's command line refuses a show folder without its module, so the missing module's
// run on the virtual PC is made on a machine of its own: the same bytes must come out.
class DosboxMissingModule : public zot::testing::PlayerTest {};

TEST_F(DosboxMissingModule, PrintsWhatTheVirtualPcPrints) {
#if !defined(KADMO_DOS_EXE)
    GTEST_SKIP() << "KADMO.EXE is not built here (no g++ -m16 with the 32-bit headers)";
#else
    if (!dosbox_installed()) GTEST_SKIP() << "DOSBox is not installed";
    answer_dialog(zot::DeviceNoSound);
    EXPECT_EQ(platform::run_program(machine(), [] { zot::host_main(); }), zot::FailedStartExitCode);

    fs::copy_file(KADMO_DOS_EXE, folder / "KADMO.EXE");
    const fs::path scratch = folder / "scratch";
    fs::create_directories(scratch);
    std::string printed;
    ASSERT_TRUE(run_in_dosbox(folder, "/K:Right,Right,Right,Enter", scratch, printed));
    EXPECT_EQ(read_file_text(scratch / "printed.txt.errorlevel"), "1\r\n") << "the errorlevel after the fatal message";
    const std::string fatal(zot::FatalMessage, sizeof zot::FatalMessage - 2);  // without the '$'
    EXPECT_TRUE(transcript.text.ends_with(fatal)) << transcript.text;
    EXPECT_EQ(printed, transcript.text);
#endif
}

}  // namespace
