/*
 * Checks the XM loader at two levels. Single cells, the tempo formula and the header check are
 * called directly on byte vectors. Whole modules are built with the XM writer, altered, written to
 * the virtual PC's DOS folder and loaded through init(); the tests then compare the status, the
 * printed text, the XMS calls, the player's tables and the flat memory. Many cases sit on both
 * sides of a limit, so the accepted and the refused value are both fixed. Tests that load several
 * modules call restart() before each one, because the machine's logs and the player's state would
 * otherwise carry over.
 */
#include "player/xm_loader.h"

#include "tests/player/player_fixture.h"
#include "machine/gf1.h"

#include <array>
#include <cstring>

namespace zot::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- Cells ---------------------------------------------------------------------------

struct Decoded {
    // The five bytes in stored order: note, instrument, volume, effect, effect parameter. 0xFF
    // means no entry in the first three; the last two use 0 for that.
    Bytes cell;
    // The index decode_cell returns. It equals the number of bytes used because decoding starts at
    // index 0.
    uint32_t consumed;
};

// The size is passed apart from the vector so a test can declare fewer bytes than exist. Reads go
// through at(), which throws past the vector's end instead of returning stray memory.
Decoded decode(const Bytes& packed, uint32_t size) {
    uint8_t cell[5];
    const auto byte_at = [&](uint32_t i) { return packed.at(i); };
    const uint32_t end = xm::decode_cell(byte_at, 0, size, cell);
    return {Bytes(cell, cell + 5), end};
}

// A first byte with bit 7 set is a mask: bits 0 to 4 announce the five fields in order. 0x98 has
// bits 3 and 4, so 0x0F and 0x20 become effect and parameter; 0x85 has bits 0 and 2, so note and
// volume follow. Without bit 7 the byte is the note itself and four more bytes follow, as with
// 0x31.
TEST(XmCell, PackingBytesDecodeToPatternCells) {
    struct Case {
        Bytes packed;
        Bytes cell;
        uint32_t consumed;
    };
    const Case cases[] = {
        {{0x80}, {0xFF, 0xFF, 0xFF, 0x00, 0x00}, 1},
        {{0x98, 0x0F, 0x20}, {0xFF, 0xFF, 0xFF, 0x0F, 0x20}, 3},
        {{0xE0}, {0xFF, 0xFF, 0xFF, 0x00, 0x00}, 1},  // bits 5 and 6 carry nothing
        {{0x31, 0x01, 0x20, 0x0A, 0x00}, {0x31, 0x01, 0x20, 0x0A, 0x00}, 5},
        {{0x9F, 0x31, 0x02, 0x40, 0x0C, 0x10}, {0x31, 0x02, 0x40, 0x0C, 0x10}, 6},
        {{0x85, 0x61, 0x30}, {0x61, 0xFF, 0x30, 0x00, 0x00}, 3},
        // A note or instrument of 0 stored in the file means none.
        {{0x00, 0x00, 0x00, 0x0F, 0x06}, {0xFF, 0xFF, 0x00, 0x0F, 0x06}, 5},
        {{0x83, 0x00, 0x00}, {0xFF, 0xFF, 0xFF, 0x00, 0x00}, 3},
        {{0x18, 0x00, 0x10, 0x00, 0x00}, {0x18, 0xFF, 0x10, 0x00, 0x00}, 5},
        // A volume byte of 0xFF reads as no entry, whatever the file meant.
        {{0x84, 0xFF}, {0xFF, 0xFF, 0xFF, 0x00, 0x00}, 2},
    };
    for (const Case& c : cases) {
        const Decoded d = decode(c.packed, uint32_t(c.packed.size()));
        EXPECT_EQ(d.cell, c.cell) << int(c.packed[0]);
        EXPECT_EQ(d.consumed, c.consumed) << int(c.packed[0]);
    }
}

TEST(XmCell, PackedDataIsNeverReadPastItsSize) {
    // A whole cell cut after two bytes: the missing fields read as 0.
    const Bytes packed{0x31, 0x05, 0xAA, 0xAA, 0xAA};
    // The vector holds three more bytes than the declared size. A read past the size would
    // therefore not throw but would show up as 0xAA in the cell.
    const Decoded cut = decode(packed, 2);
    EXPECT_EQ(cut.cell, (Bytes{0x31, 0x05, 0x00, 0x00, 0x00}));
    EXPECT_EQ(cut.consumed, 2u);
    // At the end: an empty cell, nothing consumed.
    const Decoded past = decode(packed, 0);
    // The result is the same as for a lone 0x80, so a pattern whose data runs out is filled with
    // empty cells.
    EXPECT_EQ(past.cell, (Bytes{0xFF, 0xFF, 0xFF, 0x00, 0x00}));
    EXPECT_EQ(past.consumed, 0u);
}

// ---- Header --------------------------------------------------------------------------

TEST(XmHeader, BpmGivesMillisecondsPerTick) {
    // The expected values follow two truncating divisions: BPM * 2 / 5 gives ticks per second, and
    // 1000 divided by that gives milliseconds. 32 BPM tells this from a single division: 32 * 2 /
    // 5 is 12 and 1000 / 12 is 83, while 2500 / 32 would give 78. At 10 and 639 the intermediate
    // values are 4 and 255, and both results fit a byte.
    const std::pair<uint16_t, uint8_t> cases[] = {{125, 20}, {130, 19}, {150, 16}, {32, 83},
                                                  {255, 9},  {10, 250}, {639, 3},  {128, 19}};
    for (auto [bpm, ms] : cases) EXPECT_EQ(xm::ms_per_tick(bpm), ms) << bpm;
}

// Cuts a written module down to its header, which is all that check_header is given.
Bytes header_of(const tools::XmModule& m) {
    Bytes b = tools::build_xm(m);
    b.resize(xm::HeaderBytes);
    return b;
}
// Stores a 16-bit value low byte first, as XM files do: 640 is 0x0280 and becomes 0x80, 0x02. The
// vector is not grown, so at + 1 must already lie inside it.
void put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// Two rows carry two faults at once and fix the order of the checks: song length 0 is reported
// before patterns 0, and instruments 0 before channels 0. Reordering the checks would change the
// verdict there.
TEST(XmHeader, ChecksInTheLoadersOrder) {
    using V = xm::Verdict;
    struct Case {
        const char* what;
        void (*patch)(Bytes&);
        V verdict;
    };
    // The patches address the XM header by offset: 37 marker, 64 song length, 68 channels, 70
    // patterns, 72 instruments, 78 BPM, and the order table from 80.
    const Case cases[] = {
        {"as written", [](Bytes&) {}, V::Ok},
        {"any byte at 16", [](Bytes& b) { b[16] = 0x00; }, V::Ok},
        {"ID text", [](Bytes& b) { b[9] = 'm'; }, V::BadId},
        {"marker", [](Bytes& b) { b[37] = 0x00; }, V::BadMarker},
        {"song length and patterns 0", [](Bytes& b) { put16(b, 64, 0), put16(b, 70, 0); }, V::ZeroSongLength},
        {"patterns 0", [](Bytes& b) { put16(b, 70, 0); }, V::ZeroPatterns},
        {"instruments 0 and channels 0", [](Bytes& b) { put16(b, 72, 0), put16(b, 68, 0); }, V::ZeroInstruments},
        {"channels 0", [](Bytes& b) { put16(b, 68, 0); }, V::ZeroChannels},
        {"32 channels", [](Bytes& b) { put16(b, 68, 32); }, V::Ok},
        {"33 channels", [](Bytes& b) { put16(b, 68, 33); }, V::TooManyChannels},
        {"257 patterns", [](Bytes& b) { put16(b, 70, 257); }, V::TooManyPatterns},
        {"257 instruments", [](Bytes& b) { put16(b, 72, 257); }, V::TooManyInstruments},
        {"song length 257", [](Bytes& b) { put16(b, 64, 257); }, V::SongTooLong},
        {"BPM 9 (clamped)", [](Bytes& b) { put16(b, 78, 9); }, V::Ok},
        {"BPM 640 (clamped)", [](Bytes& b) { put16(b, 78, 640); }, V::Ok},
        {"order names pattern 2 of 2 (played empty)", [](Bytes& b) { b[81] = 2; }, V::Ok},
        {"order past the song length", [](Bytes& b) { b[82] = 200; }, V::Ok},
    };
    tools::XmModule m = small_module();
    // Two orders and two patterns make the order rows exact: pattern 2 is the first number with no
    // pattern, and offset 82 is the first order entry past the song length.
    m.orders = {0, 1};
    m.patterns.push_back(tools::XmPattern(64, 4));
    const Bytes good = header_of(m);
    for (const Case& c : cases) {
        // Each case patches its own copy, so faults do not add up from one row to the next.
        Bytes b = good;
        c.patch(b);
        EXPECT_EQ(xm::check_header(b.data()), c.verdict) << c.what;
    }
    // Plain numbers are compared here, so renumbering the status constants would fail. Different
    // verdicts can share a status: unsupported row counts and samples too large for the card both
    // give 12.
    EXPECT_EQ(xm::status_of(V::BadMarker), 3);
    EXPECT_EQ(xm::status_of(V::ZeroChannels), 5);
    EXPECT_EQ(xm::status_of(V::PatternRowsUnsupported), 12);
    EXPECT_EQ(xm::status_of(V::SamplesExceedCard), 12);
    EXPECT_EQ(xm::status_of(V::TooManySamples), 9);
    EXPECT_EQ(xm::status_of(V::InstrumentHeaderTooLong), 10);
}

// ---- Loading on the machine ----------------------------------------------------------

using LoaderTest = PlayerTest;

TEST_F(LoaderTest, HeaderFieldsAndOrderTable) {
    tools::XmModule m = small_module();
    m.orders = {1, 0, 1};
    m.patterns.push_back(tools::XmPattern(16, 4));
    m.tempo = 0x0305;  // only the low byte counts
    // 130 * 2 / 5 is 52 and 1000 / 52 truncates to 19, the MsPerTick expected below.
    m.bpm = 130;
    write_module(m);
    ASSERT_EQ(init(), StatusOk);
    EXPECT_EQ(player.Song.SongLength, 3);
    EXPECT_EQ(player.Song.ChannelCount, 4);
    EXPECT_EQ(player.Song.PatternCount, 2);
    EXPECT_EQ(player.Song.InstrumentCount, 1);
    EXPECT_EQ(player.Song.TicksPerRow, 5);
    EXPECT_EQ(player.Song.MsPerTick, 19);
    EXPECT_EQ(player.OrderTable[0], 1);
    EXPECT_EQ(player.OrderTable[2], 1);
    // The two patterns differ in length, so swapped or shared row counts would be noticed.
    EXPECT_EQ(player.PatternRows[0], 64);
    EXPECT_EQ(player.PatternRows[1], 16);
}

TEST_F(LoaderTest, PatternsLieBackToBackAsCells) {
    tools::XmModule m = small_module();
    m.orders = {0, 1};
    tools::XmPattern second(64, 4);
    // The last cell of the pattern: (63 * 4 + 3) * 5 is 1275, so it fills bytes 1275 to 1279 and
    // shows that the final bytes are written and addressed correctly.
    second.at(63, 3) = {0x61, 0x02, 0x30, 0x0A, 0x0F};
    second.at(1, 2) = {0, 0, 0, 0x0F, 0x20};
    m.patterns.push_back(second);
    write_module(m);
    ASSERT_EQ(init(), StatusOk);
    // The first pattern lies 0x24800 bytes, or 146 KB, into the module block. The size tests below
    // build on this offset.
    EXPECT_EQ(player.PatternStart[0], player.ModuleBase + 0x24800);
    // 64 rows of 4 channels at 5 bytes per cell take 1280 bytes.
    EXPECT_EQ(player.PatternStart[1], player.PatternStart[0] + 1280);
    EXPECT_EQ(player.SampleBase, player.PatternStart[1] + 1280);
    // The test's volume of 0 comes back as 0xFF, the value of a field the mask leaves out. A
    // volume 0 actually stored in the file would stay 0, as the XmCell cases show.
    EXPECT_EQ(cell(0, 0, 0), (Bytes{49, 1, 0xFF, 0, 0}));
    EXPECT_EQ(cell(0, 0, 1), (Bytes{0xFF, 0xFF, 0xFF, 0, 0}));
    EXPECT_EQ(cell(1, 63, 3), (Bytes{0x61, 0x02, 0x30, 0x0A, 0x0F}));
    EXPECT_EQ(cell(1, 1, 2), (Bytes{0xFF, 0xFF, 0xFF, 0x0F, 0x20}));
}

TEST_F(LoaderTest, EmptySurplusAndShortPackedData) {
    tools::XmModule m = small_module();
    m.channels = 2;
    m.orders = {0, 1, 2, 3};
    tools::XmPattern empty(4, 2);  // written with packed size 0
    tools::XmPattern surplus(1, 2);
    // One row of two channels needs two cells: 0x81 0x30 is a lone note and 0x80 an empty cell.
    // The remaining five bytes belong to no cell and have to be skipped.
    surplus.packed = Bytes{0x81, 0x30, 0x80, 0x31, 0x01, 0x20, 0x0A, 0x00};  // two cells, then a whole one
    tools::XmPattern short_data(2, 2);
    short_data.packed = Bytes{0x98, 0x0F, 0x20};  // one cell for four
    tools::XmPattern last(1, 2);
    last.at(0, 1) = {0x25, 0x01, 0x40, 0x0C, 0x20};
    m.patterns = {empty, surplus, short_data, last};
    write_module(m);
    ASSERT_EQ(init(), StatusOk);
    for (uint16_t r = 0; r < 4; ++r)
        for (uint16_t c = 0; c < 2; ++c) EXPECT_EQ(cell(0, r, c), (Bytes{0xFF, 0xFF, 0xFF, 0, 0}));
    // 4 rows of 2 channels at 5 bytes are 40. A pattern without packed data still takes its full
    // room in memory.
    EXPECT_EQ(player.PatternStart[1], player.PatternStart[0] + 40);
    EXPECT_EQ(cell(1, 0, 0), (Bytes{0x30, 0xFF, 0xFF, 0, 0}));
    EXPECT_EQ(cell(1, 0, 1), (Bytes{0xFF, 0xFF, 0xFF, 0, 0}));
    EXPECT_EQ(cell(2, 0, 0), (Bytes{0xFF, 0xFF, 0xFF, 0x0F, 0x20}));
    // The index runs over the cells in storage order: 1 is row 0 channel 1, 2 is row 1 channel 0,
    // 3 is row 1 channel 1.
    for (uint16_t i = 1; i < 4; ++i) EXPECT_EQ(cell(2, i / 2, i % 2), (Bytes{0xFF, 0xFF, 0xFF, 0, 0})) << i;
    // The header after the surplus is found, and the instrument after the last pattern.
    EXPECT_EQ(cell(3, 0, 1), (Bytes{0x25, 0x01, 0x40, 0x0C, 0x20}));
    EXPECT_EQ(player.SampleBytes, 16u);
    EXPECT_EQ(flat(player.SampleBase + 15), 0xFF);  // the last sample value, -1
}

TEST_F(LoaderTest, NotAnXmFileOrAnEmptySong) {
    struct Case {
        const char* what;
        void (*patch)(Bytes&);
        uint16_t status;
    };
    // The ID is compared with regard to case: a small e in place of the capital is enough for a
    // refusal.
    const Case cases[] = {
        {"ID", [](Bytes& b) { b[0] = 'e'; }, StatusNotXm},
        {"marker", [](Bytes& b) { b[37] = ' '; }, StatusNotXm},
        {"no instruments", [](Bytes& b) { put16(b, 72, 0); }, StatusEmptySong},
        {"no channels", [](Bytes& b) { put16(b, 68, 0); }, StatusEmptySong},
        {"file of 10 bytes", [](Bytes& b) { b.resize(10); }, StatusNotXm},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        Bytes b = tools::build_xm(small_module());
        c.patch(b);
        write_bytes(b);
        EXPECT_EQ(init(), c.status);
        // The label is printed but neither "loaded" nor "failed" follows it, unlike a refusal at
        // the instruments.
        EXPECT_EQ(loader_text(), "\n\rZOT_patterns: ");
        EXPECT_EQ(machine().dos().open_files(), 0);
        EXPECT_TRUE(xms_functions().empty());
        EXPECT_EQ(player.PlayerState, PlayerNotLoaded);
    }
}

TEST_F(LoaderTest, ModulesOutsideTheLimitsAreRefusedBeforeAnythingIsReserved) {
    struct Case {
        const char* what;
        tools::XmModule module;
        uint32_t request_kb;
    };
    // The vector owns a full copy of each module, so a change made for one case cannot reach
    // another.
    std::vector<Case> cases;
    auto add = [&](const char* what, auto change, uint32_t request_kb = ShowRequestKb) {
        tools::XmModule m = small_module();
        change(m);
        cases.push_back({what, m, request_kb});
    };
    add("33 channels", [](tools::XmModule& m) { m.channels = 33; });
    add("257 rows", [](tools::XmModule& m) { m.patterns[0] = tools::XmPattern(257, 4); });
    add("0 rows", [](tools::XmModule& m) { m.patterns[0].rows = 0; });
    // 1,048,576 - 149,504 - 1280 leaves 897,792 bytes for samples within the megabyte; the
    // declared length is one more. The next test loads exactly 897,792.
    add("samples past 1 MB", [](tools::XmModule& m) {
        // Declared, not stored: the scan refuses it without reading the data.
        m.instruments[0].samples[0].length_field = 1'048'576 - 0x24800 - 1280 + 1;
    });
    // The second instrument is copied before the first is changed, so it keeps its 16-byte sample.
    // 0xFFFFFFF0 + 16 is exactly 2 to the power 32, which wraps to 0 in 32 bits; a plain 32-bit
    // total would look small enough to pass.
    add("samples past 4 GB", [](tools::XmModule& m) {
        m.instruments.push_back(m.instruments[0]);
        m.instruments[0].samples[0].length_field = 0xFFFFFFF0u;
    });
    // Host request 0: the block is 146 + 1 KB, the patterns end 256 bytes past it.
    add("patterns past the block's end", [](tools::XmModule& m) { m.patterns[0] = tools::XmPattern(64, 4); }, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        write_module(c.module);
        EXPECT_EQ(init(c.request_kb), StatusOutsideLimits);
        EXPECT_EQ(loader_text(), "\n\rZOT_patterns: ");
        EXPECT_EQ(machine().dos().open_files(), 0);
        // No XMS call at all was made, so the refusal comes before the allocation and there is
        // nothing to give back.
        EXPECT_TRUE(xms_functions().empty());
        EXPECT_EQ(player.PlayerState, PlayerNotLoaded);
    }
}

TEST_F(LoaderTest, PatternsAndSamplesMayEndExactlyAtOneMegabyte) {
    tools::XmModule m = small_module();
    std::vector<int8_t> values(1'048'576 - 0x24800 - 1280);
    // 7 is odd, so the values run through all 256 bytes before repeating, and data shifted by a
    // few bytes is noticed.
    for (size_t i = 0; i < values.size(); ++i) values[i] = int8_t(i * 7);
    m.instruments[0].samples[0].set_8bit(values);
    write_module(m);
    ASSERT_EQ(init(), StatusOk);
    EXPECT_EQ(player.SampleBase + player.SampleBytes, player.ModuleBase + 1'048'576u);
    // The last byte inside the megabyte. The last index, 897,791, is 255 modulo 256, and 255 * 7
    // modulo 256 is 249.
    EXPECT_EQ(flat(player.ModuleBase + 1'048'575u), uint8_t((values.size() - 1) * 7));
}

TEST_F(LoaderTest, PatternsAndSamplesMayEndExactlyAtTheBlocksEnd) {
    // Host request 1 KB: the block is 1 + 146 + 1 = 148 KB, 151,552 bytes; the pattern
    // ends at 149,504 + 1280, which leaves 768 bytes for the samples.
    for (uint32_t sample_bytes : {768u, 769u}) {
        SCOPED_TRACE(sample_bytes);
        restart();
        tools::XmModule m = small_module();
        // One byte decides: 768 fills the block to its end and loads, 769 is refused, so the bound
        // itself is allowed.
        m.instruments[0].samples[0].data.assign(sample_bytes, 1);
        write_module(m);
        if (sample_bytes == 768) {
            ASSERT_EQ(init(1), StatusOk);
            EXPECT_EQ(player.SampleBase + player.SampleBytes, player.ModuleBase + 148u * 1024u);
        } else {
            EXPECT_EQ(init(1), StatusOutsideLimits);
        }
    }
}

// ---- Instruments and samples ---------------------------------------------------------

tools::XmSample sample_of(const Bytes& stored) {
    // The bytes go into the file as they stand, so they are deltas: {3, 3} loads as 3, 6. set_8bit
    // instead takes the values that should come out after loading.
    tools::XmSample s;
    s.data = stored;
    return s;
}
tools::XmInstrument instrument_of(std::vector<tools::XmSample> samples) {
    tools::XmInstrument ins;
    ins.samples = std::move(samples);
    return ins;
}

TEST_F(LoaderTest, SampleParametersAndVolumeScale) {
    tools::XmModule m = small_module();
    m.instruments.clear();
    // The stored volume is four times the file's, with the file's value capped at 63: 40 gives
    // 160, while 63, 64 and 200 all give 252. Without the cap, 64 * 4 would no longer fit a byte.
    const uint8_t volumes[] = {64, 63, 40, 0, 200};
    for (uint8_t v : volumes) {
        tools::XmSample s = sample_of({1});
        s.volume = v;
        m.instruments.push_back(instrument_of({s}));
    }
    tools::XmSample looped = sample_of(Bytes(2000, 0));
    looped.loop_start = 1000;
    looped.loop_length = 500;
    looped.finetune = -16;
    looped.type = tools::XmLoopNone;  // the loop is stored whatever the type says
    looped.panning = 0x30;
    looped.relative_note = -12;
    m.instruments.push_back(instrument_of({looped}));
    write_module(m);
    ASSERT_EQ(init(), StatusOk);

    const InstrumentTables& t = player.Instruments;
    const uint8_t expected[] = {252, 252, 160, 0, 252};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t.SampleVolume[i], expected[i]) << int(volumes[i]);
    EXPECT_EQ(t.LoopStart[5], 1000u);
    // The end is start plus length, 1000 + 500. Index 5 is the looped instrument, added after the
    // five volume cases.
    EXPECT_EQ(t.LoopEnd[5], 1500u);
    EXPECT_EQ(t.SampleFinetune[5], -16);
    EXPECT_EQ(t.SampleType[5], 0);
    EXPECT_EQ(t.SamplePanning[5], 0x30);
    EXPECT_EQ(t.RelativeNote[5], -12);
}

TEST_F(LoaderTest, SampleStartsAndTheDeltaDecoding) {
    tools::XmModule m = small_module();
    Bytes first(100, 0);
    first[0] = 0x05, first[1] = 0xFE, first[2] = 0x03;  // 05 03 06, then 06 to the end
    Bytes third(50, 0);
    third[0] = 0x80, third[1] = 0x80;  // 80 00: the running value restarts for every sample
    tools::XmInstrument none;
    none.name = "no sample";
    m.instruments = {instrument_of({sample_of(first)}), none, instrument_of({sample_of(third)})};
    write_module(m);
    ASSERT_EQ(init(), StatusOk);
    const InstrumentTables& t = player.Instruments;
    EXPECT_EQ(t.SampleStart[0], 0u);
    EXPECT_EQ(t.SampleStart[1], 100u);
    EXPECT_EQ(t.SampleStart[2], 100u);
    // One entry past the last of the three instruments: it holds the end of all samples, 100 + 0 +
    // 50. The empty instrument 1 shares its start with instrument 2.
    EXPECT_EQ(t.SampleStart[3], 150u);
    EXPECT_EQ(player.SampleBytes, 150u);
    // The instrument without a sample has nothing but its start written.
    EXPECT_EQ(t.SampleVolume[1], 0);
    EXPECT_EQ(t.LoopEnd[1], 0u);
    // Each byte is the running sum modulo 256: 0x05, then 0x05 + 0xFE wraps to 0x03, then 0x06,
    // which stays while the deltas are 0.
    EXPECT_EQ(flat_bytes(player.SampleBase, 4), (Bytes{0x05, 0x03, 0x06, 0x06}));
    EXPECT_EQ(flat(player.SampleBase + 99), 0x06);
    // Had the sum carried over from the first sample, this would begin with 0x06 + 0x80, or 0x86.
    EXPECT_EQ(flat_bytes(player.SampleBase + 100, 3), (Bytes{0x80, 0x00, 0x00}));
}

TEST_F(LoaderTest, LongSamplesCrossReadChunksIntact) {
    tools::XmModule m = small_module();
    std::vector<int8_t> values(2500);
    // A period of 251 does not divide 1024, so a chunk that is repeated, dropped or misplaced
    // shifts the values: 1024 modulo 251 is 20. The positions checked below lie on both sides of
    // 1024 and 2048.
    for (size_t i = 0; i < values.size(); ++i) values[i] = int8_t(i % 251);
    m.instruments[0].samples[0].set_8bit(values);
    write_module(m);
    ASSERT_EQ(init(), StatusOk);
    ASSERT_EQ(player.SampleBytes, 2500u);
    for (uint32_t k : {0u, 1023u, 1024u, 2047u, 2048u, 2499u}) EXPECT_EQ(flat(player.SampleBase + k), k % 251) << k;
}

// The module format's open points, as the player takes them: an order entry naming a
// missing pattern, 256 rows, a BPM outside 10..639 and 16-bit sample data.
TEST_F(LoaderTest, OpenPointsOfTheFormatLoadAsDecided) {
    // Pattern 1 of one is as missing as pattern 200.
    for (const auto& [orders, played] : {std::pair{Bytes{0, 7, 0, 200}, Bytes{0, 1, 0, 1}}, {Bytes{0, 1}, Bytes{0, 1}}}) {
        SCOPED_TRACE("order entries naming a missing pattern play one added empty pattern");
        restart();
        tools::XmModule m = small_module();
        m.orders = orders;
        write_module(m);
        ASSERT_EQ(init(), StatusOk);
        // The added empty pattern is not counted. It takes the number just after the real ones,
        // here 1, and that number replaces 7 and 200 in the order table.
        EXPECT_EQ(player.Song.PatternCount, 1);
        EXPECT_EQ((Bytes{player.OrderTable, player.OrderTable + played.size()}), played);
        EXPECT_EQ(player.PatternRows[1], 64);
        EXPECT_EQ(player.PatternStart[1], player.PatternStart[0] + 1280);
        EXPECT_EQ(player.SampleBase, player.PatternStart[1] + 1280);
        for (uint16_t r : {0, 63}) EXPECT_EQ(cell(1, r, 3), (Bytes{0xFF, 0xFF, 0xFF, 0, 0})) << r;
        // The pattern bytes enter the block size as whole kilobytes, rounded down: 2560 bytes
        // count as 2.
        EXPECT_EQ(player.ModuleBlockKb, 2u + 146u + ShowRequestKb);  // P = 2 × 1280 bytes
    }
    {
        SCOPED_TRACE("256 rows");
        restart();
        tools::XmModule m = small_module();
        m.patterns[0] = tools::XmPattern(256, 4);
        m.patterns[0].at(255, 3) = {49, 1, 0, 0x0C, 0x20};
        write_module(m);
        ASSERT_EQ(init(), StatusOk);
        // 256 does not fit a byte, so the row count must be kept in a wider type.
        EXPECT_EQ(player.PatternRows[0], 256);
        EXPECT_EQ(player.SampleBase, player.PatternStart[0] + 256u * 4 * 5);
        EXPECT_EQ(cell(0, 255, 3), (Bytes{49, 1, 0xFF, 0x0C, 0x20}));
    }
    // Values outside the range are pulled to its ends: 5 counts as 10 and 700 as 639. Unclamped, 5
    // BPM would give 1000 / 2, or 500 ms, too much for a byte.
    const std::pair<uint16_t, uint8_t> bpms[] = {{5, 250}, {10, 250}, {639, 3}, {700, 3}};
    for (const auto& [bpm, ms] : bpms) {
        SCOPED_TRACE("BPM " + std::to_string(bpm));
        restart();
        tools::XmModule m = small_module();
        m.bpm = bpm;
        write_module(m);
        ASSERT_EQ(init(), StatusOk);
        EXPECT_EQ(player.Song.MsPerTick, ms);
    }
    // Both devices are run because the UltraSound also gets a copy of the samples in its own
    // memory, which is compared at the end.
    for (const uint8_t device : {DeviceNoSound, DeviceUltraSound}) {
        SCOPED_TRACE("a looped 16-bit sample on device " + std::to_string(device));
        restart();
        tools::XmModule m = small_module();
        tools::XmSample& s = m.instruments[0].samples[0];
        s.set_16bit({0x0102, 0x7F00, -0x8000, -1, 0x1234, 0x00FF, 0x4000});
        s.type |= tools::XmLoopForward;
        s.loop_start = 4;    // bytes: word 2
        s.loop_length = 6;   // bytes: 3 words
        s.data.push_back(0x55);  // an odd last byte, dropped with its missing partner
        write_module(m);
        ASSERT_EQ(init(ShowRequestKb, device), StatusOk);
        const InstrumentTables& t = player.Instruments;
        EXPECT_EQ(t.SampleType[0], tools::XmSample16Bit | tools::XmLoopForward);
        EXPECT_EQ(t.LoopStart[0], 2u);
        // The file gives the loop in bytes and the table holds it in converted samples: (4 + 6) /
        // 2 is 5.
        EXPECT_EQ(t.LoopEnd[0], 5u);
        // 7 words and one odd byte are 15 stored bytes; halved and rounded down they leave 7.
        EXPECT_EQ(player.SampleBytes, 7u);
        EXPECT_EQ(t.SampleStart[1], 7u);
        // The high byte of each word, cut and not rounded: 0x00FF becomes 0x00, and -1 becomes
        // 0xFF. The type byte keeps its 16-bit flag although the data is now 8-bit.
        const Bytes high_bytes{0x01, 0x7F, 0x80, 0xFF, 0x12, 0x00, 0x40};
        EXPECT_EQ(flat_bytes(player.SampleBase, 7), high_bytes);
        if (device == DeviceUltraSound) {
            Bytes card;
            // Eight bytes are read, one more than was converted, to see whether the upload ran on.
            for (uint32_t k = 0; k < 8; ++k) card.push_back(machine().find_device<machine::Gf1>()->dram_byte(k));
            EXPECT_EQ(Bytes(card.begin(), card.begin() + 7), high_bytes);
            EXPECT_EQ(card[7], 0);  // the upload copied 7 bytes, not the file's 15
        }
    }
}

TEST_F(LoaderTest, InstrumentHeaderSizes) {
    struct Case {
        uint32_t header_size;
        uint16_t status;
    };
    // The accepted sizes run from 29 to 1052, both included. A header that is too short, 28, gets
    // the same status as one that is too long.
    const Case cases[] = {{1052, StatusOk}, {29, StatusOk}, {1053, StatusInstrumentHeaderTooLong},
                          {28, StatusInstrumentHeaderTooLong}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header_size);
        restart();
        tools::XmModule m = small_module();
        m.instruments[0].header_size = c.header_size;
        // A second instrument shows that reading goes on at the right file position after the
        // unusual header: its deltas 7, 1 must arrive as 7, 8 behind the first sample's 16 bytes.
        m.instruments.push_back(instrument_of({sample_of({7, 1})}));
        write_module(m);
        EXPECT_EQ(init(), c.status);
        if (c.status == StatusOk) {
            EXPECT_EQ(loader_text(), LoadedText);
            EXPECT_EQ(player.Instruments.SampleStart[1], 16u);
            EXPECT_EQ(flat_bytes(player.SampleBase + 16, 2), (Bytes{7, 8}));
        } else {
            EXPECT_EQ(loader_text(), "\n\rZOT_patterns: loaded\n\rZOT_instruments: failed");
            // By this stage the block is allocated and locked and A20 is on, so a refusal has to
            // undo all three. XMS does not free a locked block, so the unlock must come before the
            // free.
            EXPECT_EQ(xms_functions(), (std::vector<uint8_t>{XmsAllocate, XmsLock, XmsLocalEnableA20, XmsUnlock,
                                                         XmsLocalDisableA20, XmsFree}));
            EXPECT_EQ(machine().dos().open_files(), 0);
            EXPECT_EQ(player.PlayerState, PlayerNotLoaded);
        }
    }
}

TEST_F(LoaderTest, InstrumentWithoutSampleSkipsItsHeader) {
    tools::XmModule m = small_module();
    tools::XmInstrument none;
    none.header_size = 29;  // a skip of 0 bytes
    tools::XmInstrument padded;
    // 263 - 29 leaves 234 bytes to skip. Skipping too few or too many would make the third
    // instrument start in the wrong place.
    padded.header_size = 263;
    m.instruments = {none, padded, instrument_of({sample_of({3, 3})})};
    write_module(m);
    ASSERT_EQ(init(), StatusOk);
    EXPECT_EQ(player.Instruments.SampleStart[2], 0u);
    EXPECT_EQ(player.SampleBytes, 2u);
    EXPECT_EQ(flat_bytes(player.SampleBase, 2), (Bytes{3, 6}));
}

TEST_F(LoaderTest, TwoSamplesAfterTwoGoodInstrumentsFailWithNine) {
    tools::XmModule m = small_module();
    // One sample per instrument is accepted, two are not. The refusal comes after the patterns are
    // loaded, so the memory is already held and must be released.
    m.instruments = {instrument_of({sample_of({1})}), instrument_of({sample_of({2})}),
                     instrument_of({sample_of({3}), sample_of({4})})};
    write_module(m);
    EXPECT_EQ(init(), StatusTooManySamples);
    EXPECT_EQ(loader_text(), "\n\rZOT_patterns: loaded\n\rZOT_instruments: failed");
    EXPECT_EQ(xms_functions(), (std::vector<uint8_t>{XmsAllocate, XmsLock, XmsLocalEnableA20, XmsUnlock,
                                                         XmsLocalDisableA20, XmsFree}));
    EXPECT_EQ(machine().dos().open_files(), 0);
    EXPECT_EQ(player.PlayerState, PlayerNotLoaded);
    // What was stored before the refused instrument stays.
    EXPECT_EQ(player.Instruments.SampleStart[2], 2u);
}

TEST_F(LoaderTest, AFileThatEndsInItsSampleDataLeavesZeros) {
    tools::XmModule m = small_module();
    m.instruments[0].samples[0].data = Bytes(3000, 1);
    Bytes b = tools::build_xm(m);
    b.resize(b.size() - 2000);  // 1000 of the 3000 bytes are there
    write_bytes(b);
    ASSERT_EQ(init(), StatusOk);
    // The length the file declares counts, not the bytes found.
    EXPECT_EQ(player.SampleBytes, 3000u);
    // Decoded: 1, 2, ..., 1000 (mod 256), then the running value stays.
    EXPECT_EQ(flat(player.SampleBase + 999), uint8_t(1000 % 256));
    // The missing bytes act as deltas of 0, so the sum stays at 1000 modulo 256, which is 232, up
    // to the declared end.
    EXPECT_EQ(flat(player.SampleBase + 1000), uint8_t(1000 % 256));
    EXPECT_EQ(flat(player.SampleBase + 2999), uint8_t(1000 % 256));
}

TEST_F(LoaderTest, EveryTruncationLoadsOrIsRefusedWithoutAFault) {
    tools::XmModule m = small_module();
    m.patterns.push_back(tools::XmPattern(8, 4));
    m.patterns[1].at(7, 3) = {50, 1, 0x20, 0x0A, 0x01};
    m.orders = {0, 1};
    m.instruments.push_back(m.instruments[0]);
    const Bytes whole = tools::build_xm(m);
    // Steps of 7 bytes put cuts in the header, patterns, instruments and sample data, starting
    // with an empty file, without a run for each single length.
    for (size_t length = 0; length <= whole.size(); length += 7) {
        SCOPED_TRACE(length);
        restart();
        write_bytes({whole.begin(), whole.begin() + static_cast<long>(length)});
        // A machine fault is thrown as an exception and would fail the test here by itself. The
        // statuses accepted below leave out the instrument errors, so a cut that ended in one of
        // those would fail too.
        const uint16_t status = init();
        EXPECT_TRUE(status == StatusOk || status == StatusNotXm || status == StatusEmptySong ||
                    status == StatusOutsideLimits)
            << status;
        EXPECT_EQ(machine().dos().open_files(), 0);
    }
}

}  // namespace
}  // namespace zot::testing
