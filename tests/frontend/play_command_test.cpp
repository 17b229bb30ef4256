// `play`'s orchestration with the live front ends it is given: from a terminal without a
// window, each module goes to the terminal player with its status line's facts; without
// an audio device it falls back to a headless run, which refuses what no one can stop.
#include "frontend/commands/play_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/frontend/show_run.h"

namespace frontend {
namespace {

namespace fs = std::filesystem;

// A terminal player that plays in virtual time and keeps what it was told.
struct FakeTerminal : LiveView {
    explicit FakeTerminal(std::ostream& terminal) : line(terminal) {}
    void attach(machine::Machine&, KeyFeeder&) override {}
    StatusLine line;
};

struct Terminals {
    std::ostringstream screen;
    std::vector<PlayStatus> opened;
    bool have_device = true;

    LiveFrontEnds live() {
        LiveFrontEnds live;
        live.from_terminal = true;
        live.terminal_player = [this](PlayStatus status, StatusLine*& line,
                                      std::ostream& err) -> std::unique_ptr<LiveView> {
            opened.push_back(status);
            if (!have_device) {
                err << "kadmo: no audio device: none here\n";
                return nullptr;
            }
            auto terminal = std::make_unique<FakeTerminal>(screen);
            line = &terminal->line;
            return terminal;
        };
        return live;
    }
};

fs::path modules_folder() {
    const fs::path dir = fs::temp_directory_path() / ("kadmo_play_command_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

TEST(PlayCommand, FromATerminalEachModuleGoesToTheTerminalPlayerWithItsStatus) {
    const fs::path dir = modules_folder();
    PlayCommand c;
    c.modules = {testing::write_short_module(dir / "two.xm", 2).string(),
                 testing::write_short_module(dir / "one.xm", 1).string()};
    c.arguments.device = "sb44";
    Terminals terminals;
    std::ostringstream out, err;
    EXPECT_EQ(run_play_command(c, out, err, terminals.live()), 0) << err.str();
    ASSERT_EQ(terminals.opened.size(), 2u);
    EXPECT_EQ(terminals.opened[0].file, "[1/2] two.xm");
    EXPECT_EQ(terminals.opened[0].song_length, 2);
    EXPECT_EQ(terminals.opened[1].file, "[2/2] one.xm");
    EXPECT_EQ(terminals.opened[1].song_length, 1);
    for (const PlayStatus& s : terminals.opened) {
        EXPECT_EQ(s.device, "SB 44 mono 220h IRQ 7");
        EXPECT_TRUE(s.total);
    }
    // The whole run's time, from a quiet run of each: the song on two order positions
    // plays its 4-row pattern (120 ms a row) once more than the other.
    const double longer = static_cast<double>(*terminals.opened[0].total - *terminals.opened[1].total);
    EXPECT_NEAR(longer / machine::ClockRateHz, 0.48, 0.03);
    EXPECT_EQ(err.str().find("playing 1/2"), std::string::npos) << "the status line says which file plays";
}

TEST(PlayCommand, WithoutAnAudioDeviceItPlaysHeadlessAndRefusesWhatNoOneCanStop) {
    const fs::path dir = modules_folder();
    PlayCommand c;
    c.modules = {testing::write_short_module(dir / "song.xm").string()};
    c.loops = 0;
    Terminals terminals;
    terminals.have_device = false;
    std::ostringstream out, err;
    EXPECT_EQ(run_play_command(c, out, err, terminals.live()), ExitUsage);
    EXPECT_EQ(terminals.opened.size(), 1u);
    EXPECT_NE(err.str().find("kadmo: playing headless, in virtual time\n"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("--loops 0 plays until Esc"), std::string::npos) << err.str();

    c.loops = 1;
    err.str("");
    EXPECT_EQ(run_play_command(c, out, err, terminals.live()), 0) << err.str();
}

// A list plays through the modules the player refuses: each is named with the loader's
// reason, the others play, and the summary counts them; the exit code is the first
// failure's.
TEST(PlayCommand, AListSkipsWhatThePlayerRefusesAndSaysSoInItsSummary) {
    const fs::path dir = modules_folder();
    const fs::path cut = dir / "cut.xm";
    {
        const std::string whole = testing::read_file_text(testing::write_short_module(dir / "whole.xm", 2));
        std::ofstream(cut, std::ios::binary) << whole.substr(0, 200);
    }
    PlayCommand c;
    c.modules = {testing::write_short_module(dir / "a.xm", 2).string(), cut.string(),
                 testing::write_short_module(dir / "b.xm", 1).string()};
    c.arguments.headless = true;
    c.arguments.device = "none";
    std::ostringstream out, err;
    EXPECT_EQ(run_play_command(c, out, err, LiveFrontEnds{}), ExitCannotStart);
    const std::string said = err.str();
    // Two songs of 8 and 4 rows at 120 ms, with their start.
    EXPECT_NE(said.find("kadmo: 2 of 3 files played, 1 refused; 0:01."), std::string::npos) << said;
    EXPECT_NE(said.find("kadmo:   refused " + cut.string() + ": the player's status "), std::string::npos) << said;
    EXPECT_NE(said.find("the file ends at byte 200"), std::string::npos) << said;
    EXPECT_NE(said.find("kadmo: playing 3/3: "), std::string::npos) << said;
}

}  // namespace
}  // namespace frontend
