#include "host/rlz.h"

#include "tests/host/picture_fixture.h"
#include "tools/rlz_codec.h"
#include "tools/show_pictures.h"

namespace zot::testing {
namespace {

constexpr uint32_t Out = 0x200000;   // the output address of every test
constexpr uint8_t Untouched = 0xEE;  // what the area holds before decoding
constexpr uint32_t Guard = 64;       // bytes checked past the output end

class RlzLoad : public PictureMachineTest {
protected:
    // Writes the file, prepares the area, decodes; the area is `expected` plus the guard.
    uint16_t load(const Bytes& file, uint32_t area_bytes) {
        write_file("PIC.RLZ", file);
        fill_ram(Out, area_bytes + Guard, Untouched);
        const uint16_t status = rlz_load("PIC.RLZ", Out);
        EXPECT_EQ(machine().dos().open_files(), 0) << "the file is closed again";
        return status;
    }
    // The decoded bytes must be `expected`, followed by untouched bytes up to the guard.
    void expect_output(const Bytes& expected, uint32_t untouched_after = Guard) {
        EXPECT_EQ(ram_bytes(Out, static_cast<uint32_t>(expected.size())), expected);
        EXPECT_EQ(ram_bytes(Out + static_cast<uint32_t>(expected.size()), untouched_after),
                  Bytes(untouched_after, Untouched));
    }
};

TEST_F(RlzLoad, Variant1TokensWhateverTheMarkerByte) {
    // 0x7F literal, 0x81 v = one v, 0xFF v = 127 copies, a low literal.
    const Bytes packed = {0x7F, 0x81, 0xC8, 0xFF, 0x22, 0x05};
    Bytes expected = {0x7F, 0xC8};
    expected.insert(expected.end(), 127, 0x22);
    expected.push_back(0x05);
    for (uint8_t marker : {0x00, 0x7F, 0x81, 0xFE, 0xFF}) {
        SCOPED_TRACE(marker);
        ASSERT_EQ(load(rlz_file('1', marker, 130, packed), 130), 0);
        expect_output(expected);
    }
}

TEST_F(RlzLoad, Variant2WithMarkerFE) {
    // Runs start only at the marker; 0x80-0xFF other than it are literals.
    const Bytes packed = {0xFE, 0x03, 0x10, 0xFE, 0x01, 0xFE, 0x80, 0xFF, 0x81, 0x7F, 0x00};
    ASSERT_EQ(load(rlz_file('2', 0xFE, 9, packed), 9), 0);
    expect_output({0x10, 0x10, 0x10, 0xFE, 0x80, 0xFF, 0x81, 0x7F, 0x00});
}

TEST_F(RlzLoad, TokensAcrossTheBufferBoundary) {
    // Packed data: `lead` literals 0x01, then a run token, then one literal 0x02, so the
    // token's bytes fall on both sides of packed byte 2048.
    struct Case {
        uint8_t version;
        size_t lead;
        Bytes run;
        size_t count;
        uint8_t value;
    };
    const Case cases[] = {
        {'1', 2047, {0x85, 0x09}, 5, 0x09},        // count | value
        {'2', 2046, {0xFE, 0x04, 0x33}, 4, 0x33},  // marker count | value
        {'2', 2047, {0xFE, 0x06, 0x44}, 6, 0x44},  // marker | count value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lead);
        Bytes packed(c.lead, 0x01);
        packed.insert(packed.end(), c.run.begin(), c.run.end());
        packed.push_back(0x02);
        Bytes expected(c.lead, 0x01);
        expected.insert(expected.end(), c.count, c.value);
        expected.push_back(0x02);
        ASSERT_EQ(load(rlz_file(c.version, 0xFE, static_cast<uint32_t>(expected.size()), packed),
                       static_cast<uint32_t>(expected.size())), 0);
        expect_output(expected);
    }
}

TEST_F(RlzLoad, OneAndTwoBufferFills) {
    // 2048 packed bytes fit one fill; the 2049th is the whole second fill.
    for (size_t packed_bytes : {2048u, 2049u}) {
        SCOPED_TRACE(packed_bytes);
        Bytes packed;
        for (size_t i = 0; i < packed_bytes; ++i) packed.push_back(static_cast<uint8_t>(i * 37 % 128));
        ASSERT_EQ(load(rlz_file('1', 0, static_cast<uint32_t>(packed_bytes), packed),
                       static_cast<uint32_t>(packed_bytes)), 0);
        expect_output(packed);
    }
}

TEST_F(RlzLoad, RefusedFilesWriteNothing) {
    const Bytes good = rlz_file('1', 0, 3, {1, 2, 3});
    Bytes version3 = good;
    version3[3] = '3';
    Bytes lower_case = good;
    lower_case[0] = 'r';
    lower_case[1] = 'l';
    lower_case[2] = 'z';
    const Bytes short_header(good.begin(), good.begin() + 9);
    for (const Bytes& file : {version3, lower_case, short_header}) {
        EXPECT_EQ(load(file, 3), 1);
        expect_output({});
    }
    fill_ram(Out, Guard, Untouched);
    EXPECT_EQ(rlz_load("MISSING.RLZ", Out), 1);
    expect_output({});
}

TEST_F(RlzLoad, EndsOfDataAndOutput) {
    struct Case {
        const char* name;
        Bytes file;
        Bytes expected;  // followed by untouched bytes
    };
    const Case cases[] = {
        {"size 0 writes nothing", rlz_file('2', 0xFE, 0, {1, 2, 3}), {}},
        {"truncated: the tail keeps its content", rlz_file('1', 0, 10, {1, 2, 3, 4}), {1, 2, 3, 4}},
        {"run cut by the end of the file (v1)", rlz_file('1', 0, 10, {1, 0x85}), {1}},
        {"run cut after its count (v2)", rlz_file('2', 0xFE, 10, {1, 0xFE, 0x05}), {1}},
        {"run cut after its marker (v2)", rlz_file('2', 0xFE, 10, {1, 0xFE}), {1}},
        {"data left over is ignored", rlz_file('1', 0, 2, {1, 2, 3, 4}), {1, 2}},
        {"a run stops at the output end", rlz_file('1', 0, 3, {1, 0x85, 0x09, 0x07}), {1, 9, 9}},
        {"a v2 run stops at the output end", rlz_file('2', 0xAA, 4, {0xAA, 0xFF, 0x05}), {5, 5, 5, 5}},
        {"count 0 writes nothing (v1)", rlz_file('1', 0, 3, {0x80, 0x55, 1, 2, 3}), {1, 2, 3}},
        {"count 0 writes nothing (v2)", rlz_file('2', 0xFE, 2, {0xFE, 0x00, 0x55, 1, 2}), {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load(c.file, 10), 0);
        expect_output(c.expected);
    }
}

TEST_F(RlzLoad, TheCallersCapacityCutsTheHeadersSize) {
    write_file("BIG.RLZ", rlz_file('2', 0xFE, 100, {0xFE, 100, 0x5A}));
    fill_ram(Out, 20, Untouched);
    EXPECT_EQ(rlz_load_area("BIG.RLZ", Out, 10), 0);
    EXPECT_EQ(ram_bytes(Out, 20), [] {
        Bytes b(10, 0x5A);
        b.insert(b.end(), 10, Untouched);
        return b;
    }());
}

TEST_F(RlzLoad, DecodesWhatTheEncoderWrites) {
    // Whole pictures through the program's decoder, both variants, best marker and a
    // fixed one: the record comes back byte for byte.
    for (int n : {1, 20}) {
        const Bytes record = tools::make_show_picture(n);
        for (auto [variant, marker] : {std::pair<int, std::optional<uint8_t>>{1, std::nullopt},
                                       {2, std::nullopt},
                                       {2, uint8_t{0x00}}}) {
            SCOPED_TRACE(std::to_string(n) + " variant " + std::to_string(variant));
            Bytes file;
            std::string error;
            ASSERT_TRUE(tools::rlz_encode(record, variant, marker, file, error)) << error;
            ASSERT_EQ(load(file, static_cast<uint32_t>(record.size())), 0);
            expect_output(record);
        }
    }
}

}  // namespace
}  // namespace zot::testing
