/*
 * Pins the RLZ run-length packer and unpacker down to the byte, then the step between images and
 * picture records. The encoding tests mostly compare whole files, put together from a header and a
 * hand-written token list; the decoding tests feed hand-made files and packed show pictures to the
 * unpacker. Variant 1 marks a run by the high bit of a byte, variant 2 by a marker value kept in
 * the header. The picture tests work on records of 5 leading bytes, 768 of palette and 64,000
 * pixel indices, hence the offsets 5 and 773.
 */
#include "tools/rlz_codec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Ten bytes, with the unpacked size in four of them, low byte first: 307 (0x133) is stored as
// 0x33, 0x01, 0, 0.
Bytes header(uint8_t version, uint8_t marker, uint32_t size) {
    return {'R', 'L', 'Z', version, marker, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
            static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24), 0};
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A failed encode is recorded as a test failure but doesn't stop the caller, which gets `file` as
// it stands.
Bytes encode(const Bytes& data, int variant, std::optional<uint8_t> marker = std::nullopt) {
    Bytes file;
    std::string error;
    EXPECT_TRUE(tools::rlz_encode(data, variant, marker, file, error)) << error;
    return file;
}

TEST(RlzEncode, Variant1TokensAreTheShortest) {
    // 0x7F stays a literal, a single 0x80 needs a run of one, three equal bytes are a
    // run, two equal low bytes stay literals, 300 bytes split 127 + 127 + 46.
    Bytes data = {0x7F, 0x80, 5, 5, 5, 0x10, 0x10};
    data.insert(data.end(), 300, 0xAA);
    // A run is 0x80 plus its count, then the value, so one token holds 127 at most; 127, 127 and
    // 46 give 0xFF, 0xFF and 0xAE. A lone 0x80 can't be a literal because its high bit would read
    // as a run.
    const Bytes packed = {0x7F, 0x81, 0x80, 0x83, 0x05, 0x10, 0x10, 0xFF, 0xAA, 0xFF, 0xAA, 0xAE, 0xAA};
    EXPECT_EQ(encode(data, 1), concat(header('1', 0, 307), packed));
}

TEST(RlzEncode, Variant2WithAGivenMarker) {
    // The marker itself goes as a run of one; runs of up to three stay literals.
    Bytes data = {0xFE, 1, 2, 2, 2, 9, 9, 9, 9, 9, 9, 9, 0x80};
    // A run takes three bytes (marker, count, value), so it only pays from four equal bytes on:
    // the seven 9s become FE 07 09. 0x80 has no special meaning in this variant and stays a
    // literal.
    const Bytes packed = {0xFE, 0x01, 0xFE, 1, 2, 2, 2, 0xFE, 0x07, 0x09, 0x80};
    EXPECT_EQ(encode(data, 2, 0xFE), concat(header('2', 0xFE, 13), packed));
    // The count has a whole byte here, so 600 splits as 255 + 255 + 90.
    Bytes long_run(600, 0x33);
    EXPECT_EQ(encode(long_run, 2, 0xFE),
              concat(header('2', 0xFE, 600), {0xFE, 255, 0x33, 0xFE, 255, 0x33, 0xFE, 90, 0x33}));
}

TEST(RlzEncode, Variant2PicksTheMarkerThatCostsLeast) {
    // Every value but 0x42 occurs once, with a long run of 7: an unused value costs
    // nothing as the marker, any used one at least two bytes more.
    Bytes data;
    for (int v = 0; v < 256; ++v)
        if (v != 0x42) data.push_back(static_cast<uint8_t>(v));
    data.insert(data.end(), 100, 7);
    size_t packed = 0;
    EXPECT_EQ(tools::rlz_best_marker(data, &packed), 0x42);
    EXPECT_EQ(packed, 255u + 3u);  // 255 literals (the first 7 among them) and one run
    // Byte 4 of the header holds the marker the encoder chose.
    EXPECT_EQ(encode(data, 2)[4], 0x42);

    // All values occur; 9 occurs only as one run of 255, which is a run token either
    // way, so 9 is the one free choice.
    data.clear();
    for (int v = 0; v < 256; ++v)
        if (v != 9) data.push_back(static_cast<uint8_t>(v));
    // 255 is the most one token holds; one more 9 would be left over as a single, which takes
    // three bytes when 9 is the marker.
    data.insert(data.end(), 255, 9);
    EXPECT_EQ(tools::rlz_best_marker(data), 9);

    // Of equally cheap markers the lowest value is taken (the default show's pictures
    // are packed so): here every unused value, 3 to 254, costs the same.
    EXPECT_EQ(tools::rlz_best_marker({0, 1, 2, 0xFF}), 3);
    EXPECT_EQ(encode({0, 1, 2, 0xFF}, 2)[4], 3);
}

TEST(RlzEncode, RefusesBadOptions) {
    Bytes file;
    std::string error;
    EXPECT_FALSE(tools::rlz_encode({1}, 3, std::nullopt, file, error));
    // Variant 1 has no use for a marker, and giving one is an error rather than ignored.
    EXPECT_FALSE(tools::rlz_encode({1}, 1, uint8_t{0xFE}, file, error));
    EXPECT_FALSE(error.empty());
}

TEST(RlzDecode, RoundTripsShowPicturesInBothVariants) {
    // 0 and 32 are the ends of the set; 1 and 17 lie on either side of the palette change after
    // picture 16.
    for (int n : {0, 1, 17, 32}) {
        const Bytes record = tools::make_show_picture(n);
        for (int variant : {1, 2}) {
            tools::RlzDecoded decoded;
            std::string error;
            ASSERT_TRUE(tools::rlz_decode(encode(record, variant), decoded, error)) << error;
            EXPECT_EQ(decoded.variant, variant);
            EXPECT_EQ(decoded.unpacked_size, record.size());
            EXPECT_FALSE(decoded.truncated);
            EXPECT_EQ(decoded.unused_packed_bytes, 0u);
            EXPECT_EQ(decoded.data, record) << "picture " << n << " variant " << variant;
        }
    }
}

TEST(RlzDecode, FollowsTheProgramsRules) {
    struct Case {
        const char* name;
        Bytes file;
        Bytes expected;
        bool truncated;
        size_t unused;
    };
    // The size in the header ends the decoding. In the third case 0x85 asks for five 9s, but only
    // three fit into the size of 4, and the 0x07 behind them counts as unused. In the fourth the
    // file ends before the run's value, so nothing of that run is written and the result is marked
    // truncated, yet the call succeeds. A run of count 0 still uses up its value byte, here 0x55.
    const Case cases[] = {
        {"count 0 writes nothing", concat(header('1', 0, 3), {0x80, 0x55, 0x01, 0x02, 0x03}), {1, 2, 3}, false, 0},
        {"v2 count 0", concat(header('2', 0xFE, 2), {0xFE, 0x00, 0x55, 0x01, 0x02}), {1, 2}, false, 0},
        {"run cut at the end", concat(header('1', 0, 4), {0x01, 0x85, 0x09, 0x07}), {1, 9, 9, 9}, false, 1},
        {"run cut by the file", concat(header('2', 0xFE, 4), {0x01, 0xFE, 0x03}), {1}, true, 0},
        {"marker ignored by v1", concat(header('1', 0x05, 2), {0x05, 0x06}), {5, 6}, false, 0},
        {"size 0", concat(header('2', 0, 0), {1, 2}), {}, false, 2},
    };
    for (const Case& c : cases) {
        tools::RlzDecoded decoded;
        std::string error;
        ASSERT_TRUE(tools::rlz_decode(c.file, decoded, error)) << c.name << ": " << error;
        EXPECT_EQ(decoded.data, c.expected) << c.name;
        EXPECT_EQ(decoded.truncated, c.truncated) << c.name;
        EXPECT_EQ(decoded.unused_packed_bytes, c.unused) << c.name;
    }
    tools::RlzDecoded decoded;
    std::string error;
    // Nine bytes, one short of a whole header.
    EXPECT_FALSE(tools::rlz_decode({'R', 'L', 'Z', '2', 0, 0, 0, 0, 0}, decoded, error));
    EXPECT_FALSE(tools::rlz_decode(header('3', 0, 0), decoded, error));
    Bytes lower_case = header('1', 0, 0);
    lower_case[0] = 'r';
    lower_case[1] = 'l';
    lower_case[2] = 'z';
    EXPECT_FALSE(tools::rlz_decode(lower_case, decoded, error));
}

// Builds an opaque image of picture size, row by row, from a function that returns 0xRRGGBB. As a
// plain function pointer it takes only lambdas without captures.
tools::Image rgba_image(uint32_t (*colour)(int x, int y)) {
    tools::Image image;
    image.width = tools::PictureWidth;
    image.height = tools::PictureHeight;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint32_t c = colour(x, y);
            image.pixels.insert(image.pixels.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                                     static_cast<uint8_t>(c), 255});
        }
    return image;
}

TEST(RlzPicture, PaletteImageKeepsItsIndicesAndPalette) {
    tools::Image image;
    image.width = tools::PictureWidth;
    image.height = tools::PictureHeight;
    image.indexed = true;
    image.palette = {10, 20, 30, 40, 50, 60, 255, 3, 128};  // three entries; the rest is black
    for (int i = 0; i < 64000; ++i) image.pixels.push_back(static_cast<uint8_t>(i % 3));
    Bytes record;
    std::string error;
    ASSERT_TRUE(tools::image_to_record(image, record, error)) << error;
    ASSERT_EQ(record.size(), 64'773u);
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 5), Bytes(5, 0));
    EXPECT_EQ(Bytes(record.begin() + 5, record.begin() + 14), image.palette);
    // Three entries fill 9 of the 768 palette bytes, which leaves 759 to be zero.
    EXPECT_EQ(Bytes(record.begin() + 14, record.begin() + 773), Bytes(759, 0));
    EXPECT_EQ(Bytes(record.begin() + 773, record.end()), image.pixels);
}

TEST(RlzPicture, FewColoursGetAnExactPaletteInOrderOfAppearance) {
    const tools::Image image = rgba_image([](int x, int) -> uint32_t { return x < 160 ? 0xFF0000 : 0x00FF80; });
    Bytes record;
    std::string error;
    ASSERT_TRUE(tools::image_to_record(image, record, error)) << error;
    EXPECT_EQ(Bytes(record.begin() + 5, record.begin() + 11), (Bytes{255, 0, 0, 0, 255, 128}));
    EXPECT_EQ(record[773 + 159], 0);
    EXPECT_EQ(record[773 + 160], 1);
    EXPECT_EQ(record[773 + 199 * 320 + 319], 1);
}

TEST(RlzPicture, TransparentPixelsAreComposedOverBlackRoundingToNearest) {
    // Left half (1, 255, 200) at alpha 128, right half white at alpha 0.
    tools::Image image = rgba_image([](int x, int) -> uint32_t { return x < 160 ? 0x01FFC8 : 0xFFFFFF; });
    // `i` counts bytes, four to a pixel, so (i / 4) % 320 is the column. The right half stays
    // white under its alpha of 0 and must still come out black.
    for (size_t i = 0; i < image.pixels.size(); i += 4) image.pixels[i + 3] = (i / 4) % 320 < 160 ? 128 : 0;
    Bytes record;
    std::string error;
    ASSERT_TRUE(tools::image_to_record(image, record, error)) << error;
    // 1 * 128 / 255 = 0.502 rounds to 1; 255 * 128 / 255 = 128; 200 * 128 / 255 = 100.4.
    EXPECT_EQ(Bytes(record.begin() + 5, record.begin() + 11), (Bytes{1, 128, 100, 0, 0, 0}));
    EXPECT_EQ(record[773 + 159], 0);
    EXPECT_EQ(record[773 + 160], 1);
}

TEST(RlzPicture, ManyColoursAreReducedTo256) {
    // 320 x 200 distinct-ish colours: a smooth two-axis gradient.
    const tools::Image image = rgba_image([](int x, int y) -> uint32_t {
        // Red takes 256 values across and green 200 down, which makes 51,200 different colours,
        // far more than a palette holds.
        return static_cast<uint32_t>(x * 255 / 319) << 16 | static_cast<uint32_t>(y * 255 / 199) << 8 | 0x40;
    });
    Bytes record;
    std::string error;
    ASSERT_TRUE(tools::image_to_record(image, record, error)) << error;
    ASSERT_EQ(record.size(), 64'773u);
    int worst = 0;
    for (int i = 0; i < 64000; ++i) {
        // Each index is looked up in the record's own palette, three bytes an entry from byte 5
        // on, while the source has four bytes a pixel. `worst` ends as the largest difference in a
        // single channel, not a distance over all three.
        const uint8_t* p = &record[5 + 3 * record[773 + i]];
        const uint8_t* q = &image.pixels[4 * i];
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(p[c] - q[c]));
    }
    EXPECT_LT(worst, 48);  // a dithered gradient stays near its source colours
}

TEST(RlzPicture, RecordToPngAndBack) {
    const Bytes record = tools::make_show_picture(20);
    const auto path =
        std::filesystem::temp_directory_path() / ("kadmo_rlz_codec_record_" + std::to_string(::getpid()) + ".png");
    std::string error;
    ASSERT_TRUE(tools::record_to_png(record, path.string(), error)) << error;
    tools::Image image;
    ASSERT_TRUE(tools::read_png(path.string(), image, error)) << error;
    Bytes again;
    ASSERT_TRUE(tools::image_to_record(image, again, error)) << error;
    // The leading five bytes are not part of the picture.
    EXPECT_EQ(Bytes(again.begin() + 5, again.end()), Bytes(record.begin() + 5, record.end()));
    std::filesystem::remove(path);
    EXPECT_FALSE(tools::record_to_png(Bytes(100), path.string(), error));
}

}  // namespace
