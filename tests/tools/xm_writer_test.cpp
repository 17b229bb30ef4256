/*
 * Tests the module writer byte by byte against fixed file offsets. Each test fills an XmModule,
 * turns it into bytes with build_xm and reads fields back through the little-endian helpers; the
 * cell test calls the packing functions directly. The offsets build on each other: patterns start
 * at 336, a pattern header takes 9 bytes, so in a module with one empty pattern the first
 * instrument starts at 345. A change in the size of an earlier part therefore moves the expected
 * positions of what follows.
 */
#include "tools/xm_writer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tools {
namespace {

// The shift binds tighter than the or, so the second byte is the high one: 04 01 reads as 0x0104.
// at() throws if the output is too short, which fails the test instead of reading past the end.
uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8); }
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    // Each byte is widened to unsigned before shifting, because a byte of 0x80 or more shifted by
    // 24 as an int would reach the sign bit.
    return uint32_t{b.at(at)} | uint32_t{b.at(at + 1)} << 8 | uint32_t{b.at(at + 2)} << 16 | uint32_t{b.at(at + 3)} << 24;
}
// Iterators are not range-checked here, so at + n must not exceed the size of b.
std::vector<uint8_t> slice(const std::vector<uint8_t>& b, size_t at, size_t n) {
    return {b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n)};
}

TEST(XmWriter, HeaderFieldsAndOrderTable) {
    XmModule m;
    m.name = "song";
    m.channels = 8;
    m.tempo = 3;
    m.bpm = 150;
    m.restart = 1;
    m.orders = {0, 1, 0};
    m.patterns = {XmPattern(64, 8), XmPattern(32, 8)};
    m.instruments.resize(2);
    const auto b = build_xm(m);

    EXPECT_EQ(0, std::memcmp(b.data(), "Extended Module: song", 21));
    EXPECT_EQ(b[37], 0x1A);
    EXPECT_EQ(le16(b, 58), 0x0104);
    // The header size counts from its own field at offset 60: 60 + 276 = 336, where the first
    // pattern begins. The order table starts at 80 and fills the 256 bytes up to there.
    EXPECT_EQ(le32(b, 60), 276u);
    EXPECT_EQ(le16(b, 64), 3);  // song length
    EXPECT_EQ(le16(b, 66), 1);
    EXPECT_EQ(le16(b, 68), 8);
    EXPECT_EQ(le16(b, 70), 2);
    EXPECT_EQ(le16(b, 72), 2);
    EXPECT_EQ(le16(b, 76), 3);
    EXPECT_EQ(le16(b, 78), 150);
    // Three orders are set; the fourth byte shows that unused slots are zero.
    EXPECT_EQ(slice(b, 80, 4), (std::vector<uint8_t>{0, 1, 0, 0}));
    // Two empty patterns (9-byte headers, packed size 0), then two empty instruments of
    // 29 bytes each.
    ASSERT_EQ(b.size(), 336u + 9 + 9 + 29 + 29);
    EXPECT_EQ(le32(b, 336), 9u);
    EXPECT_EQ(le16(b, 336 + 5), 64);
    EXPECT_EQ(le16(b, 336 + 7), 0);
    EXPECT_EQ(le16(b, 345 + 5), 32);
    EXPECT_EQ(le32(b, 354), 29u);
    EXPECT_EQ(le16(b, 354 + 27), 0);

    // These two replace the counts written to the header while orders and patterns stay as they
    // are. A song length of 0 is a real value here and is written as 0, not taken as unset.
    m.song_length = 0;
    m.pattern_count = 7;
    const auto overridden = build_xm(m);
    EXPECT_EQ(le16(overridden, 64), 0);
    EXPECT_EQ(le16(overridden, 70), 7);
}

TEST(XmWriter, CellsArePackedAsTrackersPackThem) {
    struct Case {
        XmCell cell;
        std::vector<uint8_t> packed;
    };
    // A packed cell starts with 0x80 plus one bit per field that follows: note 1, instrument 2,
    // volume 4, effect 8, parameter 0x10. Effect and parameter alone give 0x80 + 8 + 0x10 = 0x98.
    // With all five set the mask is dropped and the note comes first, told apart by its clear top
    // bit.
    const Case cases[] = {
        {{}, {0x80}},
        {{49, 0, 0, 0, 0}, {0x81, 49}},
        {{0, 0, 0, 0x0F, 0x20}, {0x98, 0x0F, 0x20}},
        {{49, 1, 0x40, 0, 0}, {0x87, 49, 1, 0x40}},
        {{0x31, 0x01, 0x20, 0x0A, 0x01}, {0x31, 0x01, 0x20, 0x0A, 0x01}},  // all five: whole
    };
    for (const auto& c : cases) EXPECT_EQ(pack_xm_cell(c.cell), c.packed) << int(c.cell.note);
    // The whole form keeps five bytes even when the parameter is zero, where pack_xm_cell would
    // choose a mask.
    EXPECT_EQ(pack_xm_cell_whole({0x31, 1, 0x20, 0x0A, 0}), (std::vector<uint8_t>{0x31, 1, 0x20, 0x0A, 0}));
    // The mask given decides which fields are written, so the zero note is stored because bit 1
    // asks for it.
    EXPECT_EQ(pack_xm_cell_masked({0, 5, 0, 0, 0}, 0x03), (std::vector<uint8_t>{0x83, 0, 5}));
}

TEST(XmWriter, PatternDataRowByRowWithPackedSize) {
    XmModule m;
    m.channels = 2;
    m.orders = {0};
    XmPattern p(2, 2);
    p.at(0, 1) = {49, 1, 0, 0, 0};
    p.at(1, 0) = {0, 0, 0, 0x0C, 0x20};
    m.patterns = {p};
    m.instruments.resize(1);
    const auto b = build_xm(m);
    // Row 0 is an empty cell (80) and note with instrument (83 49 1); row 1 is effect with
    // parameter (98 0C 20) and an empty cell (80): 8 bytes.
    const std::vector<uint8_t> data{0x80, 0x83, 49, 1, 0x98, 0x0C, 0x20, 0x80};
    EXPECT_EQ(le16(b, 336 + 7), data.size());
    EXPECT_EQ(slice(b, 345, data.size()), data);

    // Raw packed data replaces the cells; an empty pattern can be written packed.
    m.patterns[0].packed = std::vector<uint8_t>{0x80, 0x80, 0x80, 0x80, 1, 2, 3};
    // Four bytes would already fill the 2 by 2 pattern; the three extra bytes are kept and
    // counted, so raw data is not cut to the cells.
    EXPECT_EQ(le16(build_xm(m), 336 + 7), 7);
    m.patterns[0] = XmPattern(2, 2);
    m.empty_patterns_as_zero_size = false;
    // The packed size 4 is followed by one 80 for each of the four empty cells.
    EXPECT_EQ(slice(build_xm(m), 336 + 7, 6), (std::vector<uint8_t>{4, 0, 0x80, 0x80, 0x80, 0x80}));
}

TEST(XmWriter, InstrumentWithOneSampleLoopAndDeltaData) {
    XmModule m;
    m.orders = {0};
    m.patterns = {XmPattern(1, 4)};
    XmInstrument ins;
    ins.name = "lead";
    XmSample s;
    // The loop lies far beyond the five sample bytes below; the writer stores the numbers as
    // given.
    s.loop_start = 1000;
    s.loop_length = 500;
    s.volume = 40;
    s.finetune = -16;
    s.type = XmLoopPingPong;
    s.panning = 0x30;
    s.relative_note = -12;
    // Differences wrap at 8 bits: from 6 to -128 is -134, stored as 122 (7A), and from -128 to 0
    // is 128, stored as 80.
    s.set_8bit({5, 3, 6, -128, 0});
    ins.samples = {s};
    m.instruments = {ins};
    const auto b = build_xm(m);

    const size_t at = 336 + 9;
    EXPECT_EQ(le32(b, at), 263u);
    EXPECT_EQ(0, std::memcmp(b.data() + at + 4, "lead", 4));
    EXPECT_EQ(le16(b, at + 27), 1);
    EXPECT_EQ(le32(b, at + 29), 40u);  // sample header size
    const size_t sh = at + 263;
    EXPECT_EQ(le32(b, sh), 5u);
    EXPECT_EQ(le32(b, sh + 4), 1000u);
    EXPECT_EQ(le32(b, sh + 8), 500u);
    EXPECT_EQ(b[sh + 12], 40);
    // Signed fields are stored in two's complement: -16 becomes F0, and -12 further down becomes
    // F4.
    EXPECT_EQ(b[sh + 13], 0xF0);
    EXPECT_EQ(b[sh + 14], XmLoopPingPong);
    EXPECT_EQ(b[sh + 15], 0x30);
    EXPECT_EQ(b[sh + 16], 0xF4);
    // 5, 3, 6, -128, 0 stored as differences: 05 FE 03 7A 80.
    EXPECT_EQ(slice(b, sh + 40, 5), (std::vector<uint8_t>{0x05, 0xFE, 0x03, 0x7A, 0x80}));
    EXPECT_EQ(b.size(), sh + 45);
}

TEST(XmWriter, SixteenBitSamplesAndTwoSampleInstruments) {
    XmSample s16;
    s16.set_16bit({0x0100, 0x0080, -1});
    EXPECT_EQ(s16.type & XmSample16Bit, XmSample16Bit);
    // 0100, then 0080 - 0100 = FF80, then FFFF - 0080 = FF7F; little-endian.
    EXPECT_EQ(s16.data, (std::vector<uint8_t>{0x00, 0x01, 0x80, 0xFF, 0x7F, 0xFF}));

    XmModule m;
    m.orders = {0};
    m.patterns = {XmPattern(1, 4)};
    XmInstrument ins;
    XmSample a;
    // Assigned directly rather than through set_8bit, so the bytes count as already differenced
    // and reach the file unchanged.
    a.data = {1, 2};
    XmSample c;
    c.data = {3};
    ins.samples = {a, c};
    m.instruments = {ins};
    const auto b = build_xm(m);
    const size_t sh = 336 + 9 + 263;
    // Both sample headers come first, then both samples' data.
    EXPECT_EQ(le32(b, sh), 2u);
    EXPECT_EQ(le32(b, sh + 40), 1u);
    EXPECT_EQ(slice(b, sh + 80, 3), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(XmWriter, InstrumentHeaderSizeFieldSetsTheBytesWritten) {
    XmModule m;
    m.orders = {0};
    m.patterns = {XmPattern(1, 4)};
    XmInstrument ins;
    ins.samples.resize(1);
    // Size 28 is below the 29 bytes of the smallest header: the field still says 28 but 29 bytes
    // are written. With larger sizes the header grows to match, so 100 gives 345 + 100 + 40 = 485
    // bytes, the 40 being the header of the one empty sample.
    for (uint32_t size : {28u, 29u, 100u, 1052u}) {
        ins.header_size = size;
        m.instruments = {ins};
        const auto b = build_xm(m);
        EXPECT_EQ(le32(b, 345), size);
        EXPECT_EQ(b.size(), 345 + std::max<size_t>(29, size) + 40) << size;
    }
}

}  // namespace
}  // namespace tools
