#if KADMO_HAVE_SDL

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>

#include "frontend/screen/picture_scaler.h"
#include "frontend/screen/screen_image.h"
#include "frontend/screen/text_font.h"
#include "machine/vga.h"

namespace {

using frontend::screen::FontError;
using frontend::screen::RgbImage;
using frontend::screen::TextFont;

// A PSF1 font of 256 8x16 glyphs: glyph n has byte n on its first line and line y of
// every glyph is the bit pattern 0x80 >> (y % 8) below it, except glyph 'A', a solid
// left half (F0h on all lines), and the space, blank.
std::vector<uint8_t> psf1_font(uint8_t mode = 0) {
    std::vector<uint8_t> f = {0x36, 0x04, mode, 16};
    for (int g = 0; g < 256; ++g)
        for (int y = 0; y < 16; ++y) {
            uint8_t line = y == 0 ? static_cast<uint8_t>(g) : static_cast<uint8_t>(0x80 >> (y % 8));
            if (g == 'A') line = 0xF0;
            if (g == ' ') line = 0;
            f.push_back(line);
        }
    return f;
}

void put_le32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> gzip(const std::vector<uint8_t>& data) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<uint8_t> out(deflateBound(&z, data.size()) + 32);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

TEST(SdlTextFont, Psf1GlyphBits) {
    const TextFont font = TextFont::from_bytes(psf1_font());
    EXPECT_EQ(font.width(), 8);
    EXPECT_EQ(font.height(), 16);
    // Glyph 0xA5 = 1010 0101 on its first line.
    const bool first_line[8] = {true, false, true, false, false, true, false, true};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(font.pixel(0xA5, x, 0), first_line[x]) << x;
    // Line 9: 0x80 >> 1.
    for (int x = 0; x < 8; ++x) EXPECT_EQ(font.pixel(0xA5, x, 9), x == 1) << x;
}

// A gzip-compressed PSF2 font whose glyphs are not in code page 437 order: its Unicode
// table says which glyph draws which character.
TEST(SdlTextFont, Psf2WithUnicodeTableInGzip) {
    std::vector<uint8_t> f;
    put_le32(f, 0x864AB572);
    put_le32(f, 0);    // version
    put_le32(f, 32);   // header size
    put_le32(f, 1);    // has a Unicode table
    put_le32(f, 300);  // glyphs
    put_le32(f, 16);   // bytes per glyph
    put_le32(f, 16);   // height
    put_le32(f, 8);    // width
    for (int g = 0; g < 300; ++g)
        for (int y = 0; y < 16; ++y) f.push_back(y == 0 ? static_cast<uint8_t>(g) : 0);
    // Glyph 0: "A"; glyph 1: U+2591 (light shade, code page 437 B0h) and a sequence
    // (e + combining acute) that must not count; glyph 299: U+00E9 (e acute, 82h);
    // every other glyph: nothing.
    const std::vector<uint8_t> table_entries[3] = {
        {'A', 0xFF},
        {0xE2, 0x96, 0x91, 0xFE, 'e', 0xCC, 0x81, 0xFF},
        {0xC3, 0xA9, 0xFF},
    };
    f.insert(f.end(), table_entries[0].begin(), table_entries[0].end());
    f.insert(f.end(), table_entries[1].begin(), table_entries[1].end());
    for (int g = 2; g < 299; ++g) f.push_back(0xFF);
    f.insert(f.end(), table_entries[2].begin(), table_entries[2].end());

    const TextFont font = TextFont::from_bytes(gzip(f));
    EXPECT_EQ(font.glyph_of('A'), 0u);
    EXPECT_EQ(font.glyph_of(0xB0), 1u);
    EXPECT_EQ(font.glyph_of(0x82), 299u);
    EXPECT_EQ(font.glyph_of('e'), static_cast<uint32_t>('e'));  // not in the table: its own glyph
    // Glyph 299's first line is 299 & FFh = 0x2B = 0010 1011.
    EXPECT_TRUE(font.pixel(0x82, 2, 0));
    EXPECT_FALSE(font.pixel(0x82, 3, 0));
    EXPECT_TRUE(font.pixel(0x82, 7, 0));
}

TEST(SdlTextFont, DamagedFontsAreRefused) {
    std::vector<uint8_t> cut = psf1_font();
    cut.resize(cut.size() - 1);
    std::vector<uint8_t> not_psf = psf1_font();
    not_psf[0] = 0x37;
    std::vector<uint8_t> bad_gzip = gzip(psf1_font());
    bad_gzip.resize(bad_gzip.size() / 2);
    for (const auto* bytes : {&cut, &not_psf, &bad_gzip}) EXPECT_THROW(TextFont::from_bytes(*bytes), FontError);
    EXPECT_THROW(TextFont::from_file("/nonexistent/font.psf"), FontError);
}

TEST(SdlTextFont, ReadsTheSystemConsoleFont) {
    if (!std::filesystem::exists(frontend::screen::DefaultFontPath)) GTEST_SKIP() << "no console font installed";
    const TextFont font = TextFont::from_file(frontend::screen::DefaultFontPath);
    EXPECT_EQ(font.width(), 8);
    EXPECT_EQ(font.height(), 16);
    // The full block (DBh) is set everywhere, the space nowhere.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
            EXPECT_TRUE(font.pixel(0xDB, x, y));
            EXPECT_FALSE(font.pixel(' ', x, y));
        }
}

const uint8_t* rgb_at(const RgbImage& image, int x, int y) { return &image.rgb[(y * image.width + x) * 3]; }

TEST(SdlScreenImage, Mode13hThroughTheDac) {
    std::array<uint8_t, 768> dac{};
    dac[5 * 3 + 0] = 63;
    dac[5 * 3 + 1] = 32;
    dac[5 * 3 + 2] = 1;
    dac[200 * 3 + 2] = 16;
    std::vector<uint8_t> pixels(machine::FrameBufferBytes, 0);
    pixels[0] = 5;
    pixels[319 + 199 * 320] = 200;
    RgbImage image;
    frontend::screen::render_mode13h(pixels.data(), dac, image);
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 200);
    // 6-bit components to 8 bits: v << 2 | v >> 4.
    EXPECT_EQ(rgb_at(image, 0, 0)[0], 255);
    EXPECT_EQ(rgb_at(image, 0, 0)[1], 130);
    EXPECT_EQ(rgb_at(image, 0, 0)[2], 4);
    EXPECT_EQ(rgb_at(image, 319, 199)[0], 0);
    EXPECT_EQ(rgb_at(image, 319, 199)[2], 65);
    EXPECT_EQ(rgb_at(image, 1, 0)[0], 0);
}

class SdlTextScreen : public ::testing::Test {
protected:
    SdlTextScreen() : font(TextFont::from_bytes(psf1_font())), cells(80 * 25 * 2, 0) {
        for (size_t i = 0; i < cells.size(); i += 2) {
            cells[i] = ' ';
            cells[i + 1] = 0x07;
        }
    }
    void put(int row, int column, uint8_t character, uint8_t attribute) {
        cells[(row * 80 + column) * 2] = character;
        cells[(row * 80 + column) * 2 + 1] = attribute;
    }
    RgbImage render(uint64_t refresh, int cursor_row = 24, int cursor_column = 79) {
        RgbImage image;
        frontend::screen::render_text(cells.data(), machine::Vga::default_palette_text(), font,
                                   static_cast<uint8_t>(cursor_row), static_cast<uint8_t>(cursor_column), refresh,
                                   image);
        return image;
    }
    static std::array<int, 3> colour(const RgbImage& image, int x, int y) {
        const uint8_t* p = rgb_at(image, x, y);
        return {p[0], p[1], p[2]};
    }
    TextFont font;
    std::vector<uint8_t> cells;
};

// Yellow on blue, as the attribute controller and the DAC of a VGA after a mode set
// show it: colour 14 -> DAC 3Eh = (3Fh, 3Fh, 15h), colour 1 -> DAC 01h = (0, 0, 2Ah).
TEST_F(SdlTextScreen, CellDrawnWithItsGlyphAndColours) {
    put(2, 3, 'A', 0x1E);
    const RgbImage image = render(0);
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 400);
    const std::array<int, 3> yellow{255, 255, 85}, blue{0, 0, 170}, black{0, 0, 0};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(colour(image, 3 * 8 + x, 2 * 16 + y), x < 4 ? yellow : blue) << x << "," << y;
    EXPECT_EQ(colour(image, 3 * 8 + 8, 2 * 16), black);  // the next cell: a space on black
    EXPECT_EQ(colour(image, 3 * 8 - 1, 2 * 16), black);
}

// Colour 6 is brown: the attribute controller sends it to DAC entry 14h.
TEST_F(SdlTextScreen, BrownComesFromDacEntry14h) {
    put(0, 0, 'A', 0x06);
    const RgbImage image = render(0);
    EXPECT_EQ(colour(image, 0, 0), (std::array<int, 3>{170, 85, 0}));
}

// Bit 7 blinks the character (background colours 0-7): shown in the first half of
// each 32-refresh period. The cursor, an underline on lines 13-14, blinks every 16.
TEST_F(SdlTextScreen, BlinkingCharactersAndCursor) {
    put(0, 0, 'A', 0x9F);  // blinking white on blue
    put(1, 5, ' ', 0x07);
    const std::array<int, 3> white{255, 255, 255}, blue{0, 0, 170}, grey{170, 170, 170}, black{0, 0, 0};
    EXPECT_EQ(colour(render(15, 1, 5), 0, 5), white);
    EXPECT_EQ(colour(render(16, 1, 5), 0, 5), blue);
    EXPECT_EQ(colour(render(31, 1, 5), 0, 5), blue);
    EXPECT_EQ(colour(render(32, 1, 5), 0, 5), white);

    const RgbImage on = render(7, 1, 5), off = render(8, 1, 5);
    for (int y = 0; y < 16; ++y) {
        const bool underline = y == 13 || y == 14;
        EXPECT_EQ(colour(on, 5 * 8 + 3, 16 + y), underline ? grey : black) << y;
        EXPECT_EQ(colour(off, 5 * 8 + 3, 16 + y), black) << y;
    }
}

TEST(SdlScreenImage, PictureRectIsWholeMultiplesOf320x240) {
    using frontend::screen::Rect;
    EXPECT_EQ(frontend::screen::picture_rect(960, 720), (Rect{0, 0, 960, 720}));
    EXPECT_EQ(frontend::screen::picture_rect(1920, 1080), (Rect{320, 60, 1280, 960}));
    EXPECT_EQ(frontend::screen::picture_rect(700, 500), (Rect{30, 10, 640, 480}));
    // Smaller than one step: the largest 4:3 rectangle.
    EXPECT_EQ(frontend::screen::picture_rect(300, 200), (Rect{17, 0, 266, 200}));
    EXPECT_EQ(frontend::screen::picture_rect(200, 300), (Rect{0, 75, 200, 150}));
}

using frontend::screen::DisplayFrame;
using frontend::screen::Rect;

DisplayFrame text_frame(uint8_t cursor_row, uint8_t cursor_column, uint64_t refresh) {
    DisplayFrame f;
    f.mode = machine::Vga::ModeText;
    f.dac = machine::Vga::default_palette_text();
    f.text.assign(80 * 25 * 2, 0);
    for (size_t i = 0; i < f.text.size(); i += 2) {
        f.text[i] = ' ';
        f.text[i + 1] = 0x07;
    }
    f.cursor_row = cursor_row;
    f.cursor_column = cursor_column;
    f.refresh = refresh;
    return f;
}

void put_cell(DisplayFrame& f, int row, int column, uint8_t character, uint8_t attribute) {
    f.text[(row * 80 + column) * 2] = character;
    f.text[(row * 80 + column) * 2 + 1] = attribute;
}

// The changed area covers every pixel drawn differently, and (here) no more than the
// cells that changed.
TEST(SdlScreenImage, ChangedAreaIsWhereTheDrawingDiffers) {
    const TextFont font = TextFont::from_bytes(psf1_font());
    const struct {
        const char* what;
        std::function<void(DisplayFrame& a, DisplayFrame& b)> make;
        Rect expected;  // in pixels of the 640 x 400 screen
    } cases[] = {
        {"alike", [](DisplayFrame&, DisplayFrame&) {}, {}},
        {"the cursor blinks", [](DisplayFrame&, DisplayFrame& b) { b.refresh = 8; }, {5 * 8, 3 * 16, 8, 16}},
        {"a blink period later", [](DisplayFrame&, DisplayFrame& b) { b.refresh = 16; }, {}},
        {"the cursor below the last row blinks",
         [](DisplayFrame& a, DisplayFrame& b) { a.cursor_row = b.cursor_row = 25; b.refresh = 8; }, {}},
        {"the cursor moves",
         [](DisplayFrame&, DisplayFrame& b) { b.cursor_row = 4; b.cursor_column = 7; }, {5 * 8, 3 * 16, 3 * 8, 2 * 16}},
        {"a character changes",
         [](DisplayFrame&, DisplayFrame& b) { put_cell(b, 20, 70, 'A', 0x07); }, {70 * 8, 20 * 16, 8, 16}},
        {"an attribute changes",
         [](DisplayFrame&, DisplayFrame& b) { put_cell(b, 0, 0, ' ', 0x17); }, {0, 0, 8, 16}},
        {"a blinking character's phase",
         [](DisplayFrame& a, DisplayFrame& b) { put_cell(a, 1, 1, 'A', 0x87); put_cell(b, 1, 1, 'A', 0x87);
                                                a.refresh = 16; b.refresh = 32; }, {8, 16, 8, 16}},
        {"the DAC", [](DisplayFrame&, DisplayFrame& b) { b.dac[3 * 7] = 0; }, {0, 0, 640, 400}},
        {"nothing shown before", [](DisplayFrame& a, DisplayFrame&) { a.text.clear(); }, {0, 0, 640, 400}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DisplayFrame a = text_frame(3, 5, 0), b = text_frame(3, 5, 0);
        c.make(a, b);
        const Rect area = frontend::screen::changed_area(a, b, 8, 16);
        EXPECT_EQ(area, c.expected);
        RgbImage drawn_a, drawn_b;
        frontend::screen::render_frame(a, font, drawn_a);
        frontend::screen::render_frame(b, font, drawn_b);
        if (drawn_a.width != drawn_b.width) continue;
        for (int y = 0; y < drawn_b.height; ++y)
            for (int x = 0; x < drawn_b.width; ++x) {
                const bool inside = x >= area.x && x < area.x + area.w && y >= area.y && y < area.y + area.h;
                if (!inside && !std::equal(rgb_at(drawn_a, x, y), rgb_at(drawn_a, x, y) + 3, rgb_at(drawn_b, x, y)))
                    FAIL() << "(" << x << ", " << y << ") differs outside the area";
            }
    }

    // Mode 13h: the box around the changed pixels; another mode: the whole picture.
    DisplayFrame p;
    p.mode = machine::Vga::Mode13h;
    p.pixels.assign(64000, 1);
    DisplayFrame q = p;
    q.pixels[10 * 320 + 300] = 2;
    q.pixels[150 * 320 + 20] = 3;
    EXPECT_EQ(frontend::screen::changed_area(p, q, 8, 16), (Rect{20, 10, 281, 141}));
    EXPECT_EQ(frontend::screen::changed_area(p, p, 8, 16), Rect{});
    EXPECT_EQ(frontend::screen::changed_area(text_frame(0, 0, 0), q, 8, 16), (Rect{0, 0, 320, 200}));
}

// Whole factors are sharp: 320 pixels across 960 are each three window pixels, exactly.
// 200 lines in 720 blend at the lines' edges only, with weights that grow.
TEST(SdlScreenImage, ScaleTapsEnlargeSharplyAndBlendTheFraction) {
    const frontend::screen::ScaleTaps across = frontend::screen::scale_taps(320, 960);
    for (int i = 0; i < 960; ++i) {
        EXPECT_EQ(across.first[i], i / 3) << i;
        EXPECT_TRUE(across.weight[i] == 0 || across.second[i] == across.first[i]) << i;
    }
    const frontend::screen::ScaleTaps down = frontend::screen::scale_taps(200, 720);
    int blended = 0;
    for (int i = 0; i < 720; ++i) {
        EXPECT_LE(down.second[i] - down.first[i], 1) << i;
        if (i > 0) {
            EXPECT_GE(down.first[i], down.first[i - 1]) << i;
        }
        if (down.weight[i] == 0) continue;
        // Each edge between two lines blends into one window line at most.
        ++blended;
        if (i > 0 && down.weight[i - 1] != 0) {
            EXPECT_NE(down.first[i], down.first[i - 1]) << i;
        }
    }
    EXPECT_EQ(down.first[0], 0);
    EXPECT_EQ(down.second[719], 199);
    EXPECT_LE(blended, 199);
    EXPECT_GE(blended, 150);

    // A picture red above, blue below: pure colours away from the edge, and across it
    // lines of red and blue that add up to full, green untouched.
    RgbImage picture;
    picture.width = 320;
    picture.height = 200;
    picture.rgb.resize(320 * 200 * 3);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) picture.rgb[(y * 320 + x) * 3 + (y < 101 ? 0 : 2)] = 255;
    frontend::screen::PictureScaler scaler;
    scaler.set_sizes(320, 200, 960, 720);
    std::vector<uint32_t> window(960 * 720);
    scaler.scale(picture, {0, 0, 960, 720}, window.data(), 960 * 4);
    EXPECT_EQ(window[0], 0xFF0000u);
    EXPECT_EQ(window[960 * 720 - 1], 0x0000FFu);
    int mixed_lines = 0;
    for (int y = 0; y < 720; ++y) {
        const uint32_t p = window[static_cast<size_t>(y) * 960 + 500];
        EXPECT_EQ(p & 0xFF00, 0u) << y;
        EXPECT_NEAR(static_cast<int>((p >> 16) + (p & 0xFF)), 255, 1) << y;
        mixed_lines += (p >> 16) != 0 && (p & 0xFF) != 0;
        EXPECT_EQ(window[static_cast<size_t>(y) * 960], p) << y;  // alike across the line
    }
    EXPECT_EQ(mixed_lines, 1);
}

// Blends of known weights, to the exact colour: each channel a * (256 - w) + b * w over
// 256, rounded to the nearest (halves up), across and down.
TEST(SdlScreenImage, BlendsOfKnownWeightsGiveExactColours) {
    struct Case {
        const char* what;
        int width, height;  // the picture's, its pixels as 0xRRGGBB in rows
        std::vector<uint32_t> pixels;
        int target_width, target_height;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {"red and blue, 128 of 256", 2, 1, {0xFF0000, 0x0000FF}, 3, 1, {0xFF0000, 0x800080, 0x0000FF}},
        {"red above blue, 128 of 256", 1, 2, {0xFF0000, 0x0000FF}, 1, 3, {0xFF0000, 0x800080, 0x0000FF}},
        {"green and black, 128 of 256", 2, 1, {0x00FF00, 0x000000}, 3, 1, {0x00FF00, 0x008000, 0x000000}},
        {"red, blue, red: 64 and 192 of 256", 3, 1, {0xFF0000, 0x0000FF, 0xFF0000}, 2, 1, {0xBF0040, 0xBF0040}},
        {"white, black, white: 77 and 179 of 256", 3, 1, {0xFFFFFF, 0x000000, 0xFFFFFF}, 5, 1,
         {0xFFFFFF, 0xB2B2B2, 0x000000, 0xB2B2B2, 0xFFFFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RgbImage picture;
        picture.width = c.width;
        picture.height = c.height;
        for (const uint32_t p : c.pixels)
            picture.rgb.insert(picture.rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
        frontend::screen::PictureScaler scaler;
        scaler.set_sizes(c.width, c.height, c.target_width, c.target_height);
        std::vector<uint32_t> window(c.expected.size());
        scaler.scale(picture, {0, 0, c.target_width, c.target_height}, window.data(), size_t(c.target_width) * 4);
        EXPECT_EQ(window, c.expected);
    }
}

// Drawing only what changed, frame after frame, leaves the window's picture as drawing
// each frame whole would: the changed area, the cells drawn again, the window pixels they
// reach (their blending neighbours too).
TEST(SdlScreenImage, PartialDrawingMatchesWholeDrawing) {
    const TextFont font = TextFont::from_bytes(psf1_font());
    for (const Rect place : {Rect{0, 0, 960, 720}, Rect{0, 0, 640, 480}, Rect{0, 0, 266, 200}}) {
        SCOPED_TRACE(place.w);
        std::vector<DisplayFrame> frames;
        DisplayFrame f = text_frame(3, 5, 0);
        frames.push_back(f);
        f.refresh = 8;  // the cursor blinks
        frames.push_back(f);
        put_cell(f, 10, 40, 'A', 0x1E);
        put_cell(f, 12, 41, 'B', 0x9F);
        frames.push_back(f);
        f.refresh = 16;  // the cursor shows, the blinking B hides
        f.cursor_column = 79;
        frames.push_back(f);
        put_cell(f, 24, 79, 'A', 0x4F);
        frames.push_back(f);

        frontend::screen::PictureScaler scaler;
        RgbImage picture;
        frontend::screen::render_frame(frames[0], font, picture);
        scaler.set_sizes(picture.width, picture.height, place.w, place.h);
        std::vector<uint32_t> window(static_cast<size_t>(place.w) * place.h);
        const size_t pitch = static_cast<size_t>(place.w) * 4;
        scaler.scale(picture, {0, 0, place.w, place.h}, window.data(), pitch);
        for (size_t n = 1; n < frames.size(); ++n) {
            const Rect changed = frontend::screen::changed_area(frames[n - 1], frames[n], 8, 16);
            frontend::screen::render_frame_area(frames[n], font, changed, picture);
            const Rect area = scaler.reached(changed);
            scaler.scale(picture, area, &window[static_cast<size_t>(area.y) * place.w + area.x], pitch);

            RgbImage whole_picture;
            frontend::screen::render_frame(frames[n], font, whole_picture);
            ASSERT_EQ(whole_picture.rgb, picture.rgb) << "frame " << n;
            std::vector<uint32_t> whole(window.size());
            scaler.scale(whole_picture, {0, 0, place.w, place.h}, whole.data(), pitch);
            ASSERT_EQ(whole, window) << "frame " << n;
        }
    }
}

}  // namespace

#endif  // KADMO_HAVE_SDL
