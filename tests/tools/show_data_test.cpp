/*
 * Checks the generated show at three levels: the pictures as records, the music as a composed
 * song, and the folder written to disk. The music is not rendered; a walk over its rows in playing
 * order adds up timer interrupts and gathers the commands met, so length and coverage come from
 * the same pass. Pictures and song must come out the same when made twice, and the folder test
 * relies on this when it compares each unpacked file with a freshly made picture.
 */
#include "tools/rlz_codec.h"
#include "tools/show_data.h"
#include "tools/show_music.h"
#include "tools/show_pictures.h"
#include "tools/xm_writer.h"
#include "tests/tools/song_walk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

namespace tools {
namespace {

TEST(ShowPictures, ThirtyThreeDistinctRecordsSharingPictureOnesPaletteUpTo16) {
    std::set<std::vector<uint8_t>> pixels;
    const auto one = make_show_picture(1);
    for (int n = 0; n < 33; ++n) {
        const auto record = make_show_picture(n);
        ASSERT_EQ(record.size(), static_cast<size_t>(PictureRecordSize));
        // Only the pixel indices go into the set, so pictures that differ in palette alone would
        // count as one and leave fewer than 33.
        pixels.insert(std::vector<uint8_t>(record.begin() + 773, record.end()));
        const bool same_palette = std::equal(record.begin() + 5, record.begin() + 773, one.begin() + 5);
        EXPECT_EQ(same_palette, n <= 16) << "picture " << n;
        EXPECT_EQ(record, make_show_picture(n)) << "picture " << n << " is not deterministic";
    }
    EXPECT_EQ(pixels.size(), 33u);
}

// The time to the start of order position `until` as the player plays the song (or to
// its wrap to position 0), with the effects and volume-column commands of the rows it
// reads.
double seconds_until(const XmModule& m, uint16_t until, std::set<int>& effects, std::set<int>& volume_commands) {
    const auto rows = testing::walk_song(
        m, [&](const testing::SongPosition& next) { return next.position >= until || next == testing::SongPosition{0, 0}; });
    uint64_t interrupts = 0;
    for (const testing::RowRead& r : rows) {
        const XmPattern& p = m.patterns.at(m.orders.at(r.read.position));
        for (uint16_t c = 0; c < p.channels; ++c) {
            const XmCell& cell = p.at(r.read.row, c);
            // Effect 0 with parameter 0 is an empty column, not an arpeggio. Extended effects are
            // entered by subcommand: effect 0xE with parameter 0xA3 becomes 0xEA.
            if (cell.effect != 0 || cell.parameter != 0) effects.insert(cell.effect == 0xE ? 0xE0 | cell.parameter >> 4 : cell.effect);
            // From 0x60 up the high nibble names the command; the set-volume range 0x10 to 0x50 is
            // entered as 1 whatever the level.
            if (cell.volume >= 0x60) volume_commands.insert(cell.volume >> 4);
            if (cell.volume >= 0x10 && cell.volume <= 0x50) volume_commands.insert(1);
        }
        interrupts += r.interrupts;
    }
    return testing::interrupt_seconds(interrupts);
}

TEST(ShowMusic, ReachesPosition29InThreeToFourMinutesUsingEverySupportedCommand) {
    const XmModule song = compose_show_music();
    EXPECT_GE(song.orders.size(), 30u);
    std::set<int> effects, volume_commands;
    const double to_end = seconds_until(song, 29, effects, volume_commands);
    EXPECT_GE(to_end, 180.0);
    EXPECT_LE(to_end, 240.0);
    // Walks on to the song's wrap to add the commands after position 29; the sets keep those of
    // the first walk, and the time is not needed.
    seconds_until(song, static_cast<uint16_t>(song.orders.size()), effects, volume_commands);
    for (int fx : {0x0, 0x1, 0x2, 0x8, 0x9, 0xA, 0xC, 0xD, 0xEA, 0xEB, 0xF}) EXPECT_TRUE(effects.count(fx)) << std::hex << fx;
    for (int v : {1, 6, 7, 8, 9}) EXPECT_TRUE(volume_commands.count(v)) << "volume column " << v;
    // Loops forward and ping-pong, and one-shot drums.
    std::set<int> loop_types;
    // The low two bits of the type give the loop: 0 none, 1 forward, 2 ping-pong.
    for (const auto& ins : song.instruments) loop_types.insert(ins.samples.at(0).type & 3);
    EXPECT_EQ(loop_types, (std::set<int>{0, 1, 2}));
    EXPECT_EQ(build_xm(song), build_xm(compose_show_music()));
}

TEST(ShowData, WritesTheShowFolderInBothRlzVariants) {
    const auto folder = std::filesystem::temp_directory_path() / ("kadmo_show_data_test_" + std::to_string(::getpid()));
    // Files left in a folder of the same name could otherwise satisfy the checks below.
    std::filesystem::remove_all(folder);
    std::string error;
    int files = 0;
    ASSERT_TRUE(write_show_data(folder, [&](const std::string&) { ++files; }, error)) << error;
    // 33 pictures and the module.
    EXPECT_EQ(files, 34);
    std::set<int> variants;
    for (int n = 0; n < 33; ++n) {
        std::ifstream in(folder / "data" / show_picture_names()[static_cast<size_t>(n)], std::ios::binary);
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
        RlzDecoded decoded;
        ASSERT_TRUE(rlz_decode(file, decoded, error)) << error;
        variants.insert(decoded.variant);
        EXPECT_EQ(decoded.data, make_show_picture(n));
    }
    EXPECT_EQ(variants, (std::set<int>{1, 2}));
    EXPECT_TRUE(std::filesystem::exists(folder / ShowModuleFileName));
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tools
