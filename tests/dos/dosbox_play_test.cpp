// KADMOPLY.EXE, `kadmo play`'s host built for DOS, in DOSBox: DOSBox's screenshots of
// the player's screen against kadmo's own rendering of the same screen (the text font
// and the VGA's colours, frontend/screen) at the same song position. Skipped where
// DOSBox, Xvfb, xdotool, the text font or the .EXE are missing.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/runner/run_settings.h"
#include "frontend/runner/runner.h"
#include "frontend/screen/screen_image.h"
#include "frontend/screen/text_font.h"
#include "machine/machine.h"
#include "tests/dos/dos_songs.h"
#include "tests/frontend/show_run.h"
#include "tools/png_io.h"
#include "tools/xm_writer.h"

namespace {

namespace fs = std::filesystem;
using frontend::testing::run_program;

constexpr int Columns = machine::TextColumns, Rows = machine::TextRows;

// Speed 31 at 32 BPM: 83 timer interrupts a tick, a row every 2.57 s, long enough for
// DOSBox's screenshots to fall inside one. Three rows on four channels, each row starting
// other notes at other volumes; the song then ends.
tools::XmModule slow_song() {
    tools::XmModule song;
    song.name = "dosbox screen";
    song.channels = 4;
    song.tempo = 31;
    song.bpm = 32;
    song.orders = {0};
    tools::XmPattern p(3, 4);
    p.at(0, 0) = tools::XmCell{tools::xm_note(0, 4), 1, 0x50, 0, 0};
    p.at(0, 2) = tools::XmCell{tools::xm_note(7, 5), 1, 0x30, 0, 0};
    p.at(1, 1) = tools::XmCell{tools::xm_note(4, 3), 1, 0x40, 0, 0};
    p.at(1, 2) = tools::XmCell{tools::XmKeyOff, 0, 0, 0, 0};
    p.at(2, 3) = tools::XmCell{tools::xm_note(11, 2), 1, 0x20, 0, 0};
    p.at(2, 0) = tools::XmCell{0, 0, 0x18, 0, 0};
    song.patterns = {p};
    tools::XmInstrument instrument;
    instrument.samples.push_back(tests_dos::looped_square());
    song.instruments.push_back(instrument);
    return song;
}

// Every text screen kadmo's run shows once the player's screen is up, in its order.
class Screens : public frontend::LiveView, public machine::VideoSink {
public:
    std::vector<std::vector<uint8_t>> seen;
    void attach(machine::Machine&, frontend::KeyFeeder&) override {}
    machine::VideoSink* video_sink() override { return this; }
    void display_refresh(const machine::VgaState& vga, machine::Ticks) override {
        std::vector<uint8_t> cells(vga.text, vga.text + Columns * Rows * 2);
        if (cells[2 * 31] != 'Z') return;  // " ZOT module player " on the top line
        if (seen.empty() || seen.back() != cells) seen.push_back(cells);
    }
};

// Whether a cell is compared: not the time played (which DOSBox and kadmo reach at other
// moments of the row), nor the cursor's cell.
bool compared(int row, int column) { return !(row == 2 && column >= 73 && column <= 78) && !(row == 23 && column == 0); }

// The cells of a DOSBox screenshot that do not show what kadmo's rendering shows, as
// "row,column" (empty: none). DOSBox's VGA draws the text mode in cells of 8 x 16 pixels
// as kadmo's font does, but with the VGA's own font, whose glyphs differ from the PSF
// font's (the zero is dotted, not slashed; a few pixels elsewhere). A cell agrees when
// each of its pixels has one of the two colours of kadmo's cell (its character's and its
// background's), the glyph its character-coloured pixels make is near kadmo's, and the
// screenshot draws each character of kadmo's screen with one glyph, and characters whose
// glyphs differ in kadmo's font with different ones.
using Glyph = std::array<uint16_t, 16>;

std::string differing_cells(const tools::Image& shot, const frontend::screen::RgbImage& ours,
                            const std::vector<uint8_t>& cells, const frontend::screen::TextFont& font) {
    auto font_glyph = [&font](uint8_t c) {
        Glyph g{};
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x)
                if (font.pixel(c, x, y)) g[y] |= uint16_t(1u << x);
        return g;
    };
    std::map<uint8_t, Glyph> drawn_as;    // kadmo's character -> DOSBox's glyph
    std::map<Glyph, uint8_t> drawing_of;  // DOSBox's glyph -> kadmo's character
    std::ostringstream out;
    int count = 0;
    for (int row = 0; row < Rows; ++row)
        for (int column = 0; column < Columns; ++column) {
            if (!compared(row, column)) continue;
            const uint8_t character = cells[size_t(row * Columns + column) * 2];
            const Glyph expected = font_glyph(character);
            auto our_pixel = [&](int x, int y) {
                const size_t i = (size_t(row * 16 + y) * ours.width + column * 8 + x) * 3;
                return std::array<uint8_t, 3>{uint8_t(ours.rgb[i] >> 2), uint8_t(ours.rgb[i + 1] >> 2),
                                              uint8_t(ours.rgb[i + 2] >> 2)};
            };
            auto their_pixel = [&](int x, int y) {
                const uint8_t index = shot.pixels[size_t(row * 16 + y) * shot.width + column * 8 + x];
                return std::array<uint8_t, 3>{uint8_t(shot.palette[index * 3] >> 2),
                                              uint8_t(shot.palette[index * 3 + 1] >> 2),
                                              uint8_t(shot.palette[index * 3 + 2] >> 2)};
            };
            // Kadmo's two colours of the cell.
            std::optional<std::array<uint8_t, 3>> foreground, background;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 8; ++x) ((expected[y] >> x) & 1 ? foreground : background) = our_pixel(x, y);
            bool agrees = true;
            Glyph glyph{};
            int distance = 0;
            for (int y = 0; y < 16 && agrees; ++y)
                for (int x = 0; x < 8 && agrees; ++x) {
                    const auto p = their_pixel(x, y);
                    const bool is_foreground = foreground && p == *foreground && foreground != background;
                    agrees = is_foreground || (background && p == *background) || (foreground && p == *foreground);
                    if (is_foreground) glyph[y] |= uint16_t(1u << x);
                    distance += is_foreground != bool((expected[y] >> x) & 1);
                }
            if (agrees) agrees = distance <= 24;
            if (agrees) {
                const auto [as, new_character] = drawn_as.emplace(character, glyph);
                const auto [of, new_glyph] = drawing_of.emplace(glyph, character);
                agrees = as->second == glyph && (new_glyph || font_glyph(of->second) == expected);
            }
            if (!agrees && count++ < 8) out << row << "," << column << " ";
        }
    if (count > 8) out << "(" << count << " cells)";
    return out.str();
}

TEST(DosboxPlay, ThePlayersScreenAsKadmoDrawsIt) {
#if !defined(KADMO_DOS_PLAY_EXE)
    GTEST_SKIP() << "KADMOPLY.EXE is not built here (no g++ -m16 with the 32-bit headers)";
#else
    for (const char* program : {"dosbox", "Xvfb", "xdotool"})
        if (!frontend::testing::find_on_path(program)) GTEST_SKIP() << program << " is not installed";
    if (!fs::exists(frontend::screen::DefaultFontPath)) GTEST_SKIP() << "no text font";
    const auto font = frontend::screen::TextFont::from_file(frontend::screen::DefaultFontPath);
    const fs::path drive = fs::temp_directory_path() / ("kadmo_dosbox_play_" + std::to_string(::getpid()));
    fs::remove_all(drive);
    fs::create_directories(drive);
    tools::write_xm_file(slow_song(), drive / "SONG.XM");
    fs::copy_file(KADMO_DOS_PLAY_EXE, drive / "KADMOPLY.EXE");
    const fs::path scratch = drive.string() + "_scratch";
    fs::create_directories(scratch);

    // kadmo's run of the same song, UltraSound at 240h: its screens, one for each row.
    Screens screens;
    {
        frontend::RunArguments arguments;
        arguments.headless = true;
        arguments.device = "ultrasound";
        frontend::PlayRequest request;
        request.module = drive / "SONG.XM";
        request.settings = frontend::make_run_settings(arguments, false);
        std::ostringstream out, err;
        ASSERT_EQ(frontend::run_play(request, out, err, &screens), 0) << err.str();
    }
    std::vector<frontend::screen::RgbImage> ours;
    for (const auto& cells : screens.seen) {
        frontend::screen::RgbImage image;
        frontend::screen::render_text(cells.data(), machine::Vga::default_palette_text(), font, Rows, 0, 0, image);
        ours.push_back(image);
    }
    ASSERT_GE(ours.size(), 3u);

    // The dialog's answers: the UltraSound at 240h. A screenshot in the middle of each of
    // the three rows (the first is read 2.6 s after the song starts, which is about 0.3 s
    // after the program does).
    const auto compare_with_dosbox = [&]() -> std::string {
        fs::remove_all(scratch / "dosbox");
        const frontend::testing::ProgramRun dosbox =
            run_program({"/bin/bash", KADMO_DOSBOX_CAPTURE, drive.string(), (scratch / "dosbox").string(),
                         "4.2,6.7,9.3", "KADMOPLY.EXE", "SONG.XM /K:Enter,Right,Right,Enter"},
                        scratch);
        if (dosbox.exit_code != 0) return "the capture failed (" + std::to_string(dosbox.exit_code) + "): " + dosbox.err;
        std::ostringstream problems;
        int shots = 0;
        std::set<std::string> rows;  // of the screens that screenshots showed
        for (; fs::exists(scratch / "dosbox" / ("screen_" + std::to_string(shots) + ".png")); ++shots) {
            tools::Image shot;
            std::string error;
            const fs::path path = scratch / "dosbox" / ("screen_" + std::to_string(shots) + ".png");
            if (!tools::read_png(path.string(), shot, error)) return path.string() + ": " + error;
            if (!shot.indexed || shot.width != Columns * 8 || shot.height != Rows * 16) {
                problems << path.filename().string() << " is " << shot.width << "x" << shot.height << "; ";
                continue;
            }
            std::string last;
            bool equal = false;
            for (size_t s = 0; s < ours.size(); ++s) {
                const std::string cells = differing_cells(shot, ours[s], screens.seen[s], font);
                if (cells.empty()) {
                    equal = true;
                    // The row the screen shows ("01/03" of "Row 01/03").
                    std::string row;
                    for (int column = 61; column < 66; ++column) row += char(screens.seen[s][(2 * Columns + column) * 2]);
                    rows.insert(row);
                }
                if (s + 1 == ours.size()) last = cells;
            }
            if (!equal) problems << path.filename().string() << " is none of kadmo's screens (its cells unlike the last's: " << last << "); ";
        }
        if (shots == 0) problems << "DOSBox took no screenshot; ";
        // Each screenshot shows one of kadmo's screens, and they show two rows at least.
        if (rows.size() < 2) problems << "the screenshots show " << rows.size() << " of the song's rows; ";
        return problems.str();
    };
    std::string problems;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        problems = compare_with_dosbox();
        if (problems.empty()) break;
        std::cerr << "DOSBox's capture " << attempt << " does not agree with kadmo's screens: " << problems << "\n";
    }
    EXPECT_EQ(problems, "") << "in three captures";
    fs::remove_all(scratch);
    fs::remove_all(drive);
#endif
}

}  // namespace
