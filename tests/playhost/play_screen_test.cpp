// The screen `kadmo play` draws, read with --screen at fixed virtual times of modules
// built here. Every module plays at speed 25 and 125 BPM: a tick is 20 timer interrupts,
// a row 500 (0.4999 s). The song starts a few tens of milliseconds into the run (dialog
// and loading), and its first row is read a row's time after that: row n of the song has
// been read, and the next not yet, from about 0.5 (n + 1) + 0.06 s to 0.5 (n + 2) s. The
// times below lie in the middle of such a stretch and of a second played.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/outputs/console_text.h"
#include "frontend/runner/runner.h"
#include "machine/machine.h"
#include "machine/vga.h"
#include "tests/frontend/show_run.h"
#include "tools/xm_writer.h"

namespace {

namespace fs = std::filesystem;
using frontend::testing::read_file_text;
using frontend::testing::run_kadmo_cli;
using tools::xm_note;
using tools::XmCell;

constexpr uint8_t C = 0, Fs = 6, A = 9;

tools::XmSample square(int8_t relative_note = 0) {
    tools::XmSample sample;
    std::vector<int8_t> values(64);
    for (size_t i = 0; i < values.size(); ++i) values[i] = i < 32 ? 60 : -60;
    sample.set_8bit(values);
    sample.type = tools::XmLoopForward;
    sample.loop_length = 64;
    sample.relative_note = relative_note;
    return sample;
}

tools::XmModule song_of(uint16_t channels, std::string name) {
    tools::XmModule m;
    m.name = std::move(name);
    m.channels = channels;
    m.tempo = 25;
    m.bpm = 125;
    tools::XmInstrument plain;
    plain.samples.push_back(square());
    tools::XmInstrument octave_up;
    octave_up.samples.push_back(square(12));
    m.instruments = {plain, octave_up};
    return m;
}

struct Screen {
    std::vector<std::string> lines;  // 25
};

Screen play_screen(const tools::XmModule& module, const std::string& file, const std::string& device,
                   const std::string& seconds) {
    const fs::path dir = fs::temp_directory_path() / ("kadmo_play_screen_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    tools::write_xm_file(module, dir / file);
    const auto r = run_kadmo_cli({"play", (dir / file).string(), "--headless", "--device", device, "--seconds",
                                  seconds, "--screen", (dir / "screen.txt").string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::istringstream text(read_file_text(dir / "screen.txt"));
    Screen screen;
    for (std::string line; std::getline(text, line);) screen.lines.push_back(line);
    fs::remove_all(dir);
    EXPECT_EQ(screen.lines.size(), 25u);
    screen.lines.resize(25);
    return screen;
}

std::string repeat(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

// A wide bar (one column of channels: 64 cells, a cell for each 4 of volume) or a narrow
// one (two columns: 24 cells, 3 for each 16 of volume), as whole, half and empty cells.
std::string bar(int whole, bool half, int cells) {
    return repeat("█", whole) + (half ? "▌" : "") + repeat("·", cells - whole - (half ? 1 : 0));
}

// Row 0: C-4 on instrument 1 (its volume 64, played as 252), F#5 on instrument 2 (a
// sample an octave up: the engine holds F#6) at volume 32 (128), A-3 at volume 8 (32);
// row 1: key-off on the third channel (volume 0, its note stays). Channel 4 never plays.
TEST(PlayScreen, NotesInstrumentsAndBarsOfOneColumn) {
    tools::XmModule m = song_of(4, "bars and notes");
    tools::XmPattern p(4, 4);
    p.at(0, 0) = XmCell{xm_note(C, 4), 1, 0, 0, 0};
    p.at(0, 1) = XmCell{xm_note(Fs, 5), 2, 0x30, 0, 0};
    p.at(0, 2) = XmCell{xm_note(A, 3), 1, 0x18, 0, 0};
    p.at(1, 2) = XmCell{tools::XmKeyOff, 0, 0, 0, 0};
    m.patterns = {p};
    m.orders = {0};
    // Row 1 has been read at 1.25 s; 1.2 s have been played.
    const Screen s = play_screen(m, "bars.xm", "ultrasound", "1.25");
    const std::vector<std::string> expected = {
        "╔═════════════════════════════ ZOT module player ══════════════════════════════╗",
        "║ Name   bars and notes        File  bars.xm                                   ║",
        "║ Device UltraSound 240h       Order 00/01   Pattern 00  Row 01/04   Time  0:01║",
        "╟──────────────────────────────────────────────────────────────────────────────╢",
        "║ 01 C-4 01 " + bar(63, false, 64) + "   ║",
        "║ 02 F#6 02 " + bar(32, false, 64) + "   ║",
        "║ 03 A-3 01 " + bar(0, false, 64) + "   ║",
        "║ 04 ··· ·· " + bar(0, false, 64) + "   ║",
    };
    for (size_t row = 0; row < expected.size(); ++row) EXPECT_EQ(s.lines[row], expected[row]) << "row " << row;
    for (int row = 8; row < 20; ++row) EXPECT_EQ(s.lines[row], "║" + std::string(78, ' ') + "║") << "row " << row;
    EXPECT_EQ(s.lines[20], s.lines[3]);
    EXPECT_EQ(s.lines[21], "║ Esc stop" + std::string(69, ' ') + "║");
    EXPECT_EQ(s.lines[22], "╚" + repeat("═", 78) + "╝");
    EXPECT_EQ(s.lines[23], "");
    EXPECT_EQ(s.lines[24], "ZOT_exit: ready.");
}

// Order positions 0, 1, 0 of a 4-row and an 8-row pattern: the seventh row read is row 2
// of position 1, pattern 1, at 3.75 s.
TEST(PlayScreen, PositionPatternRowAndTimeOfTheRowThatSounds) {
    struct Case {
        const char* device;
        const char* seconds;
        const char* status;
    };
    const Case cases[] = {
        {"sb22", "3.75", "║ Device SB 22 srnd 220h IRQ 7 Order 01/03   Pattern 01  Row 02/08   Time  0:03║"},
        {"sb44", "5.75", "║ Device SB 44 mono 220h IRQ 7 Order 01/03   Pattern 01  Row 06/08   Time  0:05║"},
        {"none", "6.75", "║ Device No sound              Order 02/03   Pattern 00  Row 00/04   Time  0:06║"},
        // Before the first row: the start, and nothing played.
        {"none", "0.3", "║ Device No sound              Order 00/03   Pattern 00  Row 00/04   Time  0:00║"},
    };
    tools::XmModule m = song_of(2, "");
    tools::XmPattern four(4, 2), eight(8, 2);
    four.at(0, 0) = XmCell{xm_note(C, 4), 1, 0, 0, 0};
    eight.at(0, 1) = XmCell{xm_note(C, 5), 1, 0, 0, 0};
    m.patterns = {four, eight};
    m.orders = {0, 1, 0};
    for (const Case& c : cases) {
        const Screen s = play_screen(m, "order.xm", c.device, c.seconds);
        EXPECT_EQ(s.lines[2], c.status) << c.device << " at " << c.seconds << " s";
        EXPECT_EQ(s.lines[1], "║ Name   (none)                File  order.xm" + std::string(34, ' ') + "║");
    }
}

// Channel c (from 0) plays note C-0 + c at volume c + 1 (4c + 4) on instrument 2 for
// odd c, 1 for even; the first 16 channels in the left column, the others in the right,
// the bars 24 cells each. A name of the header's whole 20 bytes is shown whole.
TEST(PlayScreen, ThirtyTwoChannelsInTwoColumns) {
    tools::XmModule m = song_of(32, "twenty characters!!!");
    tools::XmPattern p(4, 32);
    for (uint8_t c = 0; c < 32; ++c)
        p.at(0, c) = XmCell{static_cast<uint8_t>(xm_note(C, 1) + c), static_cast<uint8_t>(1 + c % 2),
                            static_cast<uint8_t>(0x10 + 2 * c + 2), 0, 0};
    m.patterns = {p};
    m.orders = {0};
    const Screen s = play_screen(m, "wide.xm", "none", "0.75");
    static const char* const Names[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    auto channel = [](int c) {
        // Instrument 2 is an octave up; volume (2c + 2) * 4, a cell for 16/3 of it.
        const int note = 12 + c + (c % 2 ? 12 : 0);
        const int volume = c == 31 ? 252 : (2 * c + 2) * 4;  // 64 plays as 63
        const int halves = volume * 48 / 256;
        char number[12];
        std::snprintf(number, sizeof number, "%02d", c + 1);
        return std::string(" ") + number + " " + Names[note % 12] + std::to_string(note / 12) + " 0" +
               std::to_string(1 + c % 2) + " " + bar(halves / 2, halves % 2 != 0, 24);
    };
    EXPECT_EQ(s.lines[1].substr(0, 31), "║ Name   twenty characters!!!");
    EXPECT_EQ(s.lines[3], "╟" + repeat("─", 38) + "┬" + repeat("─", 39) + "╢");
    for (int row = 0; row < 16; ++row)
        EXPECT_EQ(s.lines[4 + row], "║" + channel(row) + "   │" + channel(16 + row) + "    ║") << "row " << 4 + row;
    EXPECT_EQ(s.lines[20], "╟" + repeat("─", 38) + "┴" + repeat("─", 39) + "╢");
}

// Above 16 channels the two columns share them evenly: 17 as 9 and 8.
TEST(PlayScreen, SeventeenChannelsAsNineAndEight) {
    tools::XmModule m = song_of(17, "seventeen");
    tools::XmPattern p(4, 17);
    p.at(0, 16) = XmCell{xm_note(A, 4), 1, 0x50, 0, 0};
    m.patterns = {p};
    m.orders = {0};
    const Screen s = play_screen(m, "odd.xm", "none", "0.75");
    EXPECT_EQ(s.lines[11].substr(s.lines[11].find("│")), "│ 17 A-4 01 " + bar(23, true, 24) + "    ║");
    EXPECT_EQ(s.lines[12], "║ 09 ··· ·· " + bar(0, false, 24) + "   │" + std::string(39, ' ') + "║");
    EXPECT_EQ(s.lines[13], "║" + std::string(38, ' ') + "│" + std::string(39, ' ') + "║");
}

// A live view that keeps the text screen with its attributes when the run ends and, at
// the first refresh from `poke_at` on, writes a mark into chosen cells.
class TextCells : public frontend::LiveView, public machine::VideoSink {
public:
    struct Poke {
        int row, column;
    };
    std::vector<Poke> pokes;
    machine::Ticks poke_at = 0;
    static constexpr uint8_t Mark = '#';

    void attach(machine::Machine& machine, frontend::KeyFeeder&) override { machine_ = &machine; }
    machine::VideoSink* video_sink() override { return this; }
    void detach() override {
        const uint8_t* text = cells();
        cells_.assign(text, text + machine::TextColumns * machine::TextRows * 2);
        machine_ = nullptr;
    }
    void display_refresh(const machine::VgaState&, machine::Ticks at) override {
        if (poked_ || pokes.empty() || at < poke_at) return;
        poked_ = true;
        for (const Poke& p : pokes) cells()[(p.row * machine::TextColumns + p.column) * 2] = Mark;
    }
    uint8_t character(int row, int column) const { return cells_.at(size_t(row * machine::TextColumns + column) * 2); }
    uint8_t attribute(int row, int column) const { return cells_.at(size_t(row * machine::TextColumns + column) * 2 + 1); }

private:
    uint8_t* cells() {
        return machine_->memory().view(machine::TextBufferAddress, machine::TextColumns * machine::TextRows * 2);
    }
    machine::Machine* machine_ = nullptr;
    std::vector<uint8_t> cells_;
    bool poked_ = false;
};

void play_live(const tools::XmModule& module, const std::string& seconds, TextCells& view) {
    const fs::path dir = fs::temp_directory_path() / ("kadmo_play_cells_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    tools::write_xm_file(module, dir / "cells.xm");
    frontend::RunArguments arguments;
    arguments.headless = true;
    arguments.device = "none";
    arguments.seconds = seconds;
    frontend::PlayRequest request;
    request.module = dir / "cells.xm";
    request.settings = frontend::make_run_settings(arguments, false);
    std::ostringstream out, err;
    EXPECT_EQ(frontend::run_play(request, out, err, &view), 0) << err.str();
    fs::remove_all(dir);
}

tools::XmModule bars_module() {
    tools::XmModule m = song_of(3, "colours");
    tools::XmPattern p(4, 3);
    p.at(0, 0) = XmCell{xm_note(C, 4), 1, 0, 0, 0};
    p.at(1, 1) = XmCell{xm_note(C, 5), 1, 0x30, 0, 0};
    m.patterns = {p};
    m.orders = {0};
    return m;
}

// Blue under the box, light cyan double lines, yellow heading, grey labels, white
// values; a note white on the row that starts it and grey while it is held; the bar
// green to its half, yellow to three quarters, red above, its empty cells light blue.
TEST(PlayScreen, ColoursOfTheTextMode) {
    TextCells view;
    play_live(bars_module(), "1.25", view);  // row 1 read: channel 2 started, channel 1 held
    struct Cell {
        int row, column;
        uint8_t character, attribute;
        const char* what;
    };
    const Cell cells[] = {
        {0, 0, 0xC9, 0x1B, "the box's corner"},
        {0, 31, 'Z', 0x1E, "the heading"},
        {1, 2, 'N', 0x17, "a label"},
        {1, 9, 'c', 0x1F, "a value"},
        {4, 2, '0', 0x13, "a channel's number"},
        {4, 5, 'C', 0x17, "a held note"},
        {5, 5, 'C', 0x1F, "a note started on the row shown"},
        {4, 9, '0', 0x1D, "an instrument"},
        {4, 12, 0xDB, 0x1A, "the bar's first cell"},
        {4, 12 + 40, 0xDB, 0x1E, "the bar's third quarter"},
        {4, 12 + 62, 0xDB, 0x1C, "the bar's last quarter"},
        {4, 12 + 63, 0xFA, 0x19, "an empty cell"},
        {6, 5, 0xFA, 0x19, "no note yet"},
        {23, 0, ' ', 0x07, "below the box"},
    };
    for (const Cell& c : cells) {
        EXPECT_EQ(view.character(c.row, c.column), c.character) << c.what;
        EXPECT_EQ(view.attribute(c.row, c.column), c.attribute) << c.what;
    }
}

// Marks written over the screen after it was drawn stay where nothing changed (a label,
// the name, the part of a bar that no volume reached, a channel that never plays) and are
// written over where the program had something new to show (the row, the time, the bar
// of a channel whose volume changed).
TEST(PlayScreen, OnlyWhatChangedIsWrittenAgain) {
    TextCells view;
    view.poke_at = machine::ClockRateHz / 4;  // after the screen, before the first row
    view.pokes = {{1, 2}, {1, 9}, {4, 12 + 63}, {6, 5}, {2, 61}, {2, 78}, {5, 12}};
    play_live(bars_module(), "2.25", view);
    EXPECT_EQ(view.character(1, 2), TextCells::Mark) << "a label";
    EXPECT_EQ(view.character(1, 9), TextCells::Mark) << "the name";
    EXPECT_EQ(view.character(4, 12 + 63), TextCells::Mark) << "a bar's cell above the volume";
    EXPECT_EQ(view.character(6, 5), TextCells::Mark) << "a channel that never plays";
    EXPECT_EQ(view.character(2, 61), '0') << "the row";
    EXPECT_EQ(view.character(2, 78), '2') << "the time";
    EXPECT_EQ(view.character(5, 12), 0xDB) << "the bar of a channel that started";
}

// Modules of Debian's games (where installed): the name the header holds, and a line for
// each of its channels, numbered.
TEST(PlayScreen, RealModulesNameAndChannels) {
    const char* const modules[] = {"/usr/share/games/heroes/mod/heroes03.xm",
                                   "/usr/share/games/pekka-kana-2/data/music/song03.xm",
                                   "/usr/share/games/ballz/finalman-quickie.xm"};
    int played = 0;
    for (const char* module : modules) {
        if (!fs::exists(module)) continue;
        SCOPED_TRACE(module);
        ++played;
        const std::string bytes = read_file_text(module);
        std::string name = bytes.substr(17, 20);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
        const int channels = static_cast<uint8_t>(bytes[68]) | static_cast<uint8_t>(bytes[69]) << 8;
        const fs::path dir = fs::temp_directory_path() / ("kadmo_play_real_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const auto r = run_kadmo_cli({"play", module, "--headless", "--device", "sb22", "--seconds", "3", "--screen",
                                      (dir / "screen.txt").string()});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::istringstream text(read_file_text(dir / "screen.txt"));
        fs::remove_all(dir);
        std::vector<std::string> lines;
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        ASSERT_EQ(lines.size(), 25u);
        EXPECT_EQ(lines[1].substr(0, 11 + name.size()), "║ Name   " + name);
        const int per_column = channels <= 16 ? channels : (channels + 1) / 2;
        for (int c = 0; c < channels; ++c) {
            char number[16];
            std::snprintf(number, sizeof number, " %02d ", c + 1);
            const std::string& line = lines[4 + c % per_column];
            const size_t at = c < per_column ? 3 : line.find("│") + 3;
            EXPECT_EQ(line.substr(at, 4), number) << "channel " << c + 1;
        }
    }
    if (played == 0) GTEST_SKIP() << "none of the games' modules is installed";
}

}  // namespace
