/*
 * Draws a picture from its number alone: a motif fills a canvas of palette indices, a band with
 * the number and name goes over it, and palette and pixels are packed into one record. Pictures up
 * to 16 share one palette and a set of motifs that stay inside a single colour ramp; later ones
 * compute their own palette and use nearly all of its indices. Both palettes keep 0 black and 1
 * white, which the lettering relies on. Everything is integer arithmetic with fixed seeds, so a
 * number gives the same bytes on every run.
 */
#include "tools/show_pictures.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace tools {
namespace {

// Integer sine: sin(2*pi*phase/1024) * 127, Bhaskara's approximation (exact enough for
// pictures, identical on every machine).
int isin(int phase) {
    // The mask wraps any phase into one turn, negative ones too: -1 becomes 1023.
    phase &= 1023;
    const bool negative = phase >= 512;
    const int x = phase & 511;  // 0..511 covers 0..pi
    const int p = x * (512 - x);
    // At phase 256, x is 256 and p is 65536, so this is 33292288 / 262144 = 127, the peak. At
    // phase 768, x is again 256 and the sign flips it to -127.
    const int value = (4 * p * 127) / (5 * 512 * 512 / 4 - p);
    return negative ? -value : value;
}

// A 5x7 font of the characters the picture names use.
struct Glyph {
    char c;
    // Rows run from top to bottom and '#' is a lit cell. The drawing loop reads five characters of
    // each row without checking the length.
    const char* rows[7];
};
constexpr Glyph Font[] = {
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {'a', {".....", ".....", ".###.", "....#", ".####", "#...#", ".####"}},
    {'b', {"#....", "#....", "#.##.", "##..#", "#...#", "#...#", "####."}},
    {'d', {"....#", "....#", ".##.#", "#..##", "#...#", "#...#", ".####"}},
    {'e', {".....", ".....", ".###.", "#...#", "#####", "#....", ".###."}},
    {'f', {"..##.", ".#..#", ".#...", "###..", ".#...", ".#...", ".#..."}},
    {'g', {".....", ".####", "#...#", "#...#", ".####", "....#", ".###."}},
    {'h', {"#....", "#....", "#.##.", "##..#", "#...#", "#...#", "#...#"}},
    {'i', {"..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."}},
    {'j', {"...#.", ".....", "..##.", "...#.", "...#.", "#..#.", ".##.."}},
    {'k', {"#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."}},
    {'l', {".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'m', {".....", ".....", "##.#.", "#.#.#", "#.#.#", "#...#", "#...#"}},
    {'n', {".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#"}},
    {'o', {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."}},
    {'p', {".....", ".....", "####.", "#...#", "####.", "#....", "#...."}},
    {'q', {".....", ".....", ".##.#", "#..##", ".####", "....#", "....#"}},
    {'r', {".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."}},
    {'s', {".....", ".....", ".###.", "#....", ".###.", "....#", "####."}},
    {'t', {".#...", ".#...", "###..", ".#...", ".#...", ".#..#", "..##."}},
    {'u', {".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"}},
    {'v', {".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'w', {".....", ".....", "#...#", "#...#", "#.#.#", "#.#.#", ".#.#."}},
    {'z', {".....", ".....", "#####", "...#.", "..#..", ".#...", "#####"}},
    {'!', {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."}},
    {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
    {' ', {".....", ".....", ".....", ".....", ".....", ".....", "....."}},
};

// Returns null for a character the font lacks, such as c, x, y or a capital; the text then shows a
// gap of normal width.
const Glyph* find_glyph(char c) {
    for (const auto& g : Font)
        if (g.c == c) return &g;
    return nullptr;
}

// One palette index per pixel, row by row from the top left, the order in which the record takes
// them.
struct Canvas {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(PictureWidth * PictureHeight, 0);
    void set(int x, int y, uint8_t colour) {
        // Clipping here lets rectangles and text run over the edge without their callers checking.
        if (x >= 0 && x < PictureWidth && y >= 0 && y < PictureHeight) pixels[y * PictureWidth + x] = colour;
    }
    void fill_rect(int x0, int y0, int w, int h, uint8_t colour) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) set(x, y, colour);
    }
    // Each character takes five columns and one of spacing, and the spacing after the last is
    // dropped: "17" at scale 10 is 2 * 60 - 10 = 110 pixels.
    int text_width(const std::string& text, int scale) const { return static_cast<int>(text.size()) * 6 * scale - scale; }
    void text(const std::string& text, int x, int y, int scale, uint8_t ink, uint8_t shadow) {
        // The whole shadow is drawn before any ink, so the shadow of one letter cannot cover the
        // ink of its neighbour.
        for (int pass = 0; pass < 2; ++pass) {
            const int offset = pass == 0 ? std::max(1, scale / 2) : 0;
            const uint8_t colour = pass == 0 ? shadow : ink;
            int cx = x;
            for (char c : text) {
                if (const Glyph* g = find_glyph(c))
                    for (int row = 0; row < 7; ++row)
                        for (int col = 0; col < 5; ++col)
                            if (g->rows[row][col] == '#')
                                fill_rect(cx + col * scale + offset, y + row * scale + offset, scale, scale, colour);
                cx += 6 * scale;
            }
        }
    }
};

// The shared palette of pictures 0-16 (picture 1's): 0 black, 1 white, 2 dark grey; four
// 56-step ramps from index 16: blue, fire, green, violet; 240-255 a grey ramp.
constexpr int RampBlue = 16, RampFire = 72, RampGreen = 128, RampViolet = 184, RampGrey = 240;
// The four ramps must fit between index 16 and the greys: violet starts at 184 and 184 + 56 = 240.
// A longer ramp would overwrite the start of the next.
constexpr int RampLength = 56;

// Entries not set below, 4 to 15, stay black.
std::array<uint8_t, 768> shared_palette() {
    std::array<uint8_t, 768> p{};
    auto put = [&](int i, int r, int g, int b) {
        p[3 * i] = static_cast<uint8_t>(std::clamp(r, 0, 255));
        p[3 * i + 1] = static_cast<uint8_t>(std::clamp(g, 0, 255));
        p[3 * i + 2] = static_cast<uint8_t>(std::clamp(b, 0, 255));
    };
    put(1, 255, 255, 255);
    put(2, 48, 48, 48);
    put(3, 255, 220, 0);
    for (int i = 0; i < RampLength; ++i) {
        // Dividing by the last step makes t reach exactly 255 at i = 55.
        const int t = i * 255 / (RampLength - 1);
        put(RampBlue + i, t / 4, t / 2, t);
        // Green grows with the square of t, so the middle of the ramp stays reddish: at i = 27, t
        // is 125 and green 61. Blue joins only above 200 and lifts the top end towards white.
        put(RampFire + i, t, t * t / 255, t > 200 ? (t - 200) * 4 : 0);
        put(RampGreen + i, t / 5, t, t / 3);
        put(RampViolet + i, t * 3 / 4, t / 5, t);
    }
    for (int i = 0; i < 16; ++i) put(RampGrey + i, i * 17, i * 17, i * 17);
    return p;
}

// A palette of its own for pictures 17-32: two hues blended, chosen by the picture number.
std::array<uint8_t, 768> own_palette(int n) {
    std::array<uint8_t, 768> p{};
    const int phase = n * 97;
    for (int i = 0; i < 256; ++i) {
        // 256 entries times 4 is one full sine turn, so red and blue join up from entry 255 to
        // entry 0; green makes two turns. The offsets 341 and 683 are about a third and two thirds
        // of a turn.
        const int a = i * 4;
        const int r = 128 + isin(a + phase) ;
        const int g = 128 + isin(a * 2 + phase + 341);
        const int b = 128 + isin(a + phase + 683);
        p[3 * i] = static_cast<uint8_t>(std::clamp(r, 0, 255));
        p[3 * i + 1] = static_cast<uint8_t>(std::clamp(g, 0, 255));
        p[3 * i + 2] = static_cast<uint8_t>(std::clamp(b, 0, 255));
    }
    // 0 black and 1 white for the lettering.
    p[0] = p[1] = p[2] = 0;
    p[3] = p[4] = p[5] = 255;
    return p;
}

// Clamping keeps a motif inside its own ramp: fire with value 60 gives 127, not an entry of the
// green ramp.
uint8_t ramp(int base, int value) { return static_cast<uint8_t>(base + std::clamp(value, 0, RampLength - 1)); }

// Motifs for pictures 0-16 (shared palette).
void draw_shared_motif(Canvas& c, int n) {
    // The ramp repeats every 4 pictures and the motif every 9, so no two of the pictures 0-16
    // share both.
    const int base = std::array<int, 4>{RampBlue, RampFire, RampGreen, RampViolet}[n % 4];
    for (int y = 0; y < PictureHeight; ++y)
        for (int x = 0; x < PictureWidth; ++x) {
            int v = 0;
            const int dx = x - 160, dy = y - 100;
            switch (n % 9) {
            case 0: v = y * RampLength / PictureHeight; break;                                 // vertical gradient
            case 1: v = ((x / 20 + y / 20) & 1) ? 40 : 12; break;                              // checkers
            // Three sines sum to at most 381 either way; divided by 14 that is 27, so v stays
            // within 1 to 55.
            case 2: v = (28 + (isin(x * 6) + isin(y * 9) + isin((x + y) * 4)) / 14); break;    // plasma
            case 3: v = ((std::abs(dx) + std::abs(dy)) / 6) % RampLength; break;               // diamonds
            // The loop counts up to the integer square root, the distance from the centre, without
            // floating point. In the top left corner r2 is 35600 and r is 188, so v = (188 % 24) *
            // 2 = 40.
            case 4: { const int r2 = dx * dx + dy * dy; int r = 0; while ((r + 1) * (r + 1) <= r2) ++r; v = (r % 24) * 2; break; }  // rings
            case 5: v = (x * RampLength) / PictureWidth; break;                                 // horizontal gradient
            case 6: v = ((x + y * 2) / 12 & 1) ? 48 : 8; break;                                // diagonal stripes
            // The inner sine shifts the phase by up to 254, which bends the vertical waves from
            // row to row.
            case 7: v = (28 + isin(x * 5 + isin(y * 7) * 2) / 5); break;                        // waves
            default: v = ((x ^ y) >> 2) % RampLength; break;                                   // xor pattern
            }
            c.set(x, y, ramp(base, v));
        }
    if (n % 9 == 8 || n == 16) {
        // A starfield over the pattern.
        uint32_t seed = 12345u + static_cast<uint32_t>(n);
        for (int i = 0; i < 300; ++i) {
            seed = seed * 1103515245u + 12345u;
            // The low bits of such a generator repeat after short periods, so the coordinates are
            // taken from bit 8 upwards.
            const int x = static_cast<int>((seed >> 8) % PictureWidth);
            seed = seed * 1103515245u + 12345u;
            const int y = static_cast<int>((seed >> 8) % PictureHeight);
            // Stars use the upper half of the greys, 248 to 255, brightness 136 to 255.
            c.set(x, y, static_cast<uint8_t>(RampGrey + 8 + i % 8));
        }
    }
}

// Motifs for pictures 17-32 (their own palettes: any index is a colour).
void draw_own_motif(Canvas& c, int n) {
    for (int y = 0; y < PictureHeight; ++y)
        for (int x = 0; x < PictureWidth; ++x) {
            const int dx = x - 160, dy = y - 100;
            int v = 0;
            switch (n % 4) {
            case 0: v = 128 + (isin(x * 3 + n * 40) + isin(y * 5) + isin((dx * dx + dy * dy) / 40)) / 3; break;  // plasma
            case 1: { const int r2 = dx * dx + dy * dy; int r = 0; while ((r + 1) * (r + 1) <= r2) ++r; v = r * 3 + n * 9; break; }  // tunnel rings
            case 2: v = (x / 16 + y / 10) * 7 + ((x ^ y) & 7); break;                            // tiles
            default: v = y + isin(x * 4) / 3 + n * 11; break;                                    // copper bars
            }
            // Keeps the motif off entries 0 and 1, which belong to the lettering: v = 300 wraps to
            // 44 and gives 46, while v = 254 gives 2.
            c.set(x, y, static_cast<uint8_t>(2 + (v & 0xFF) % 254));
        }
}

}  // namespace

// The position in the list is the picture number, so reordering it changes which motif and variant
// a file gets. The static list lives until the program ends, so the reference stays valid.
const std::vector<std::string>& show_picture_names() {
    static const std::vector<std::string> names = {
        "bamm1.rlz", "bamm2.rlz", "embe1.rlz", "embe2.rlz", "quib!.rlz",   "jajjj.rlz",   "prog1.rlz",
        "prog2.rlz", "rulez.rlz", "targt.rlz", "token.rlz", "tuzfa.rlz",   "waffe.rlz",   "ziel1.rlz",
        "hures.rlz", "ziel2.rlz", "halte.rlz", "bemutat.rlz", "antik.rlz", "riport.rlz",  "tembi1.rlz",
        "tembi2.rlz", "tembi3.rlz", "sov1.rlz", "sov2.rlz",  "sov3.rlz",   "rept.rlz",    "pelvan1.rlz",
        "pelvan2.rlz", "zoom.rlz", "nuk1.rlz",  "nuk2.rlz",  "ende.rlz"};
    return names;
}

// `n` runs from 0 to 32.
std::vector<uint8_t> make_show_picture(int n) {
    Canvas canvas;
    const bool shared = n <= 16;
    const auto palette = shared ? shared_palette() : own_palette(n);
    if (shared)
        draw_shared_motif(canvas, n);
    else
        draw_own_motif(canvas, n);

    // The number, large, and the file name below it, on a dark band.
    const std::string number = std::to_string(n);
    // A number past the last name makes at() throw std::out_of_range.
    std::string name = show_picture_names().at(static_cast<size_t>(n));
    name = name.substr(0, name.find('.'));
    const uint8_t ink = 1, shadow = 0;
    // The band covers rows 40 to 159. The number with its shadow ends at row 122 and the name
    // starts at 124. In an own palette entry 2 can be any hue, so the band there is black.
    canvas.fill_rect(0, 40, PictureWidth, 120, shared ? 2 : 0);
    // Centred: "17" is 110 wide and starts at (320 - 110) / 2 = 105.
    canvas.text(number, (PictureWidth - canvas.text_width(number, 10)) / 2, 48, 10, ink, shadow);
    canvas.text(name, (PictureWidth - canvas.text_width(name, 4)) / 2, 124, 4, shared ? 3 : ink, shadow);

    // Filling with zeros also supplies the five leading bytes. The copies check no bounds, so 5 +
    // 768 + the pixel count must fit the record size.
    std::vector<uint8_t> record(PictureRecordSize, 0);
    std::copy(palette.begin(), palette.end(), record.begin() + 5);
    std::copy(canvas.pixels.begin(), canvas.pixels.end(), record.begin() + 5 + 768);
    return record;
}

}  // namespace tools
