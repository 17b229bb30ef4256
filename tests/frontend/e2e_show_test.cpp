// The default show end to end: `kadmo make-data`'s folder run headless by the runner with
// each sound device, from the dialog to the end of the song at order position 29. What
// the run must show is worked out here from the song itself (its order list, pattern
// lengths, pattern breaks, speed and tempo) and from the picture script, and compared
// with the timeline, the WAV and the transcript the run writes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/cli/cli.h"
#include "frontend/runner/runner.h"
#include "host/sync_script.h"
#include "tests/frontend/show_run.h"
#include "tests/tools/song_walk.h"
#include "tools/show_music.h"
#include "tools/show_pictures.h"

namespace frontend {
namespace {

namespace fs = std::filesystem;

using tools::testing::RowRead;
using tools::testing::SongPosition;

// The song read until it names a position that ends the show.
std::vector<RowRead> read_song_until_show_end(const tools::XmModule& song) {
    return tools::testing::walk_song(song, [](const SongPosition& next) { return next.position >= zot::ShowEndPosition; });
}

// The pictures the host shows in turn, each run of the same picture once: the first
// pass shows block 0, row group 0; after each row the polled position gives the row
// group (row / 8) and, at a set-point, the block; position 29 ends the show undrawn.
std::vector<int> pictures_in_turn(const std::vector<RowRead>& rows) {
    uint16_t block = 0;
    std::vector<int> shown{zot::SyncScript[0]};
    for (const RowRead& r : rows) {
        if (r.next.position >= zot::ShowEndPosition) break;
        for (const zot::BlockSetPoint& s : zot::BlockSetPoints)
            if (s.OrderPosition == r.next.position) block = s.Block;
        const int group = r.next.row / 8;
        EXPECT_LT(group, 8) << "the default show's patterns have 64 rows at most";
        const int picture = zot::SyncScript[block * 8 + group];
        if (shown.back() != picture) shown.push_back(picture);
    }
    return shown;
}

uint32_t zlib_crc(const uint8_t* data, size_t length) {
    return static_cast<uint32_t>(::crc32(0L, data, static_cast<uInt>(length)));
}

// Each default picture's pixel CRC and the CRC of its palette as the DAC holds it
// (6-bit components).
struct PictureCrcs {
    std::map<uint32_t, int> picture_of_pixels;
    std::array<uint32_t, 33> palette{};
};

const PictureCrcs& default_picture_crcs() {
    static const PictureCrcs crcs = [] {
        PictureCrcs c;
        for (int n = 0; n < 33; ++n) {
            const std::vector<uint8_t> record = tools::make_show_picture(n);
            c.picture_of_pixels[zlib_crc(record.data() + 773, 64000)] = n;
            std::array<uint8_t, 768> dac{};
            for (size_t i = 0; i < dac.size(); ++i) dac[i] = record[5 + i] >> 2;
            c.palette[n] = zlib_crc(dac.data(), dac.size());
        }
        return c;
    }();
    return crcs;
}

struct TimelineRow {
    uint64_t ms;
    SongPosition position;
};
struct TimelineFrame {
    uint64_t ms;
    uint32_t pixels;
    uint32_t dac;
};
struct Timeline {
    std::vector<TimelineRow> rows;
    std::vector<TimelineFrame> frames;
    std::string last_row_line;
};

Timeline parse_timeline(const std::string& text) {
    Timeline t;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "row") {
            TimelineRow r{};
            unsigned position = 0, row = 0;
            fields >> r.ms >> position >> row;
            r.position = {static_cast<uint16_t>(position), static_cast<uint8_t>(row)};
            t.rows.push_back(r);
            t.last_row_line = line;
        } else if (kind == "frame") {
            TimelineFrame f{};
            std::string pixels, dac;
            fields >> f.ms >> pixels >> dac;
            f.pixels = static_cast<uint32_t>(std::stoul(pixels, nullptr, 16));
            f.dac = static_cast<uint32_t>(std::stoul(dac, nullptr, 16));
            t.frames.push_back(f);
        } else {
            ADD_FAILURE() << "timeline line of no known kind: " << line;
        }
    }
    return t;
}

class ShowEndToEnd : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() { show = new fs::path(testing::write_default_show("e2e_show")); }
    static void TearDownTestSuite() {
        fs::remove_all(*show);
        delete show;
        show = nullptr;
    }

    struct Files {
        testing::ShowRun run;
        std::string timeline;
        std::string wav;
    };

    // One headless run of the default show with the dialog answered for `device`.
    static Files run(const std::string& device, const std::string& tag) {
        const fs::path out = *show / ("out_" + device + "_" + tag);
        fs::create_directories(out);
        RunArguments arguments;
        arguments.device = device;
        arguments.timeline = (out / "timeline.txt").string();
        arguments.wav = (out / "sound.wav").string();
        Files files{testing::run_show_headless(*show, arguments), "", ""};
        files.timeline = testing::read_file_text(out / "timeline.txt");
        files.wav = testing::read_file_text(out / "sound.wav");
        return files;
    }

    static fs::path* show;
};
fs::path* ShowEndToEnd::show = nullptr;

// Whether the data chunk of a PCM WAV file holds more than one sample value.
bool wav_has_sound(const std::string& wav) {
    if (wav.size() < 46 || wav.compare(0, 4, "RIFF") != 0) return false;
    const auto* b = reinterpret_cast<const uint8_t*>(wav.data());
    const unsigned bits = b[34] | b[35] << 8;
    const size_t step = bits == 16 ? 2 : 1;
    std::set<int> values;
    for (size_t i = 44; i + step <= wav.size() && values.size() < 2; i += step)
        values.insert(step == 2 ? static_cast<int16_t>(b[i] | b[i + 1] << 8) : b[i]);
    return values.size() > 1;
}

TEST_P(ShowEndToEnd, DefaultShowPlaysToItsEndInStepWithTheSong) {
    const std::string device = GetParam();
    const Files files = run(device, "a");
    ASSERT_EQ(files.run.exit_code, 0) << files.run.errors;
    EXPECT_EQ(files.run.errors, "");
    EXPECT_NE(files.run.transcript.find("ZOT_exit: ready.\nKadmo Belt !\n    by\n   Quib!"), std::string::npos)
        << files.run.transcript;

    const tools::XmModule song = tools::compose_show_music();
    const std::vector<RowRead> expected_rows = read_song_until_show_end(song);
    const Timeline timeline = parse_timeline(files.timeline);

    // Every row of the song is read in the song's order, up to the last row of position
    // 28; then the show ends.
    ASSERT_EQ(timeline.rows.size(), expected_rows.size());
    for (size_t i = 0; i < expected_rows.size(); ++i)
        ASSERT_EQ(timeline.rows[i].position, expected_rows[i].read) << "row read " << i;
    EXPECT_EQ(expected_rows.back().read, (SongPosition{28, 63}));
    EXPECT_TRUE(timeline.last_row_line.ends_with("\t28\t63")) << timeline.last_row_line;

    // Rows last speed x tick length, in timer interrupts of 1193 / 1,193,182 s.
    uint64_t interrupts = 0;
    for (size_t i = 0; i < expected_rows.size(); ++i) {
        const double expected_ms = static_cast<double>(interrupts) * 1193.0 * 1000.0 / 1193182.0;
        const double ms = static_cast<double>(timeline.rows[i].ms - timeline.rows[0].ms);
        ASSERT_NEAR(ms, expected_ms, 1.0) << "row read " << i;
        interrupts += expected_rows[i].interrupts;
    }

    // The pictures on the display, in turn, as the script gives them for the song. A
    // refresh that falls while the host copies a new picture shows a mix of two (the
    // copy runs from the bottom up): such frames match no picture and are left out,
    // at most one per change of picture and the black screens before the first.
    const PictureCrcs& crcs = default_picture_crcs();
    ASSERT_EQ(crcs.picture_of_pixels.size(), 33u) << "the default pictures must differ";
    const std::vector<int> expected = pictures_in_turn(expected_rows);
    std::vector<int> shown;
    std::vector<uint32_t> first_palette;  // the DAC when each picture first appears whole
    size_t mixed = 0;
    for (const TimelineFrame& f : timeline.frames) {
        const auto known = crcs.picture_of_pixels.find(f.pixels);
        if (known == crcs.picture_of_pixels.end()) {
            ++mixed;
            continue;
        }
        if (shown.empty() || shown.back() != known->second) {
            shown.push_back(known->second);
            first_palette.push_back(f.dac);
        }
    }
    EXPECT_EQ(shown, expected);
    EXPECT_LE(mixed, expected.size() + 3);

    // Pictures 0-16 in the palette uploaded last (picture 1's before any picture from 17
    // on), the others in their own.
    int palette = 1;
    for (size_t i = 0; i < shown.size() && i < expected.size(); ++i) {
        if (expected[i] >= zot::FirstOwnPalettePicture) palette = expected[i];
        EXPECT_EQ(first_palette[i], crcs.palette[palette]) << "picture " << shown[i] << ", the " << i << "th shown";
    }

    // The sound cards play the song; with No sound nothing reaches the file.
    EXPECT_EQ(wav_has_sound(files.wav), device != "none") << device << ": " << files.wav.size() << " bytes";

    // The same run again gives the same files, byte for byte.
    const Files again = run(device, "b");
    EXPECT_EQ(again.run.exit_code, 0);
    EXPECT_TRUE(again.run.transcript == files.run.transcript);
    EXPECT_TRUE(again.timeline == files.timeline);
    EXPECT_TRUE(again.wav == files.wav);
}

// The program itself, as a user starts it, gives the runner's files and transcript.
TEST_F(ShowEndToEnd, TheCommandLineProgramGivesTheSameRun) {
    const Files in_process = run("sb22", "in_process");
    const fs::path out = *show / "out_command_line";
    fs::create_directories(out);
    const testing::ProgramRun program = testing::run_program(
        {KADMO_BINARY, "--headless", "--device", "sb22", "--timeline", (out / "timeline.txt").string(), "--wav",
         (out / "sound.wav").string(), show->string()},
        out);
    EXPECT_EQ(program.exit_code, 0) << program.err;
    EXPECT_EQ(program.err, "");
    EXPECT_TRUE(program.out == in_process.run.transcript) << program.out;
    EXPECT_TRUE(testing::read_file_text(out / "timeline.txt") == in_process.timeline);
    EXPECT_TRUE(testing::read_file_text(out / "sound.wav") == in_process.wav);
}

INSTANTIATE_TEST_SUITE_P(EachDevice, ShowEndToEnd, ::testing::Values("ultrasound", "sb44", "sb22", "none"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace frontend
