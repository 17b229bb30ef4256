/*
 * Reads a PC screen font and builds the table that says which glyph draws each of the 256
 * characters. from_file loads the bytes and passes them to from_bytes, which unpacks them, reduces
 * either header format to the same few values, checks those against the data and copies the
 * glyphs. Only then does it read the Unicode table, if there is one, to replace entries of
 * glyph_of_. TextFont::pixel does no checks of its own and relies on the ones made here.
 */
#include "frontend/screen/text_font.h"

#include <algorithm>
#include <unordered_map>

#include "frontend/outputs/console_text.h"
#include "tools/png_io.h"

namespace frontend::screen {
namespace {

constexpr uint8_t Psf1Magic0 = 0x36, Psf1Magic1 = 0x04;
constexpr uint8_t Psf1Mode512 = 0x01;
constexpr uint8_t Psf1ModeHasTable = 0x02;
constexpr uint8_t Psf1ModeHasSequences = 0x04;
constexpr uint16_t Psf1Separator = 0xFFFF;
constexpr uint16_t Psf1StartSequence = 0xFFFE;
constexpr uint32_t Psf2Magic = 0x864AB572;
constexpr uint32_t Psf2HasTable = 0x01;
// FFh and FEh never occur in UTF-8, so one look at a lead byte tells these markers from a
// character.
constexpr uint8_t Psf2Separator = 0xFF;
constexpr uint8_t Psf2StartSequence = 0xFE;

// Lowest byte first: 72 B5 4A 86 reads as 864AB572h. The caller makes sure that four bytes are
// there.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The first code point of a UTF-8 sequence (only well-formed input comes here).
uint32_t first_code_point(std::string_view utf8, size_t& length) {
    // The text must hold at least one byte.
    const auto c = static_cast<uint8_t>(utf8[0]);
    if (c < 0x80 || utf8.size() < 2) {
        length = 1;
        return c;
    }
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    if (static_cast<size_t>(extra) >= utf8.size()) extra = static_cast<int>(utf8.size()) - 1;
    // The mask keeps the lead byte's payload bits, and each further byte adds six. For E2 82 AC,
    // extra is 2, and cp goes from 2 to 82h to 20ACh.
    uint32_t cp = c & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) cp = cp << 6 | (static_cast<uint8_t>(utf8[i]) & 0x3F);
    length = static_cast<size_t>(extra) + 1;
    return cp;
}

}  // namespace

TextFont TextFont::from_bytes(const std::vector<uint8_t>& compressed) {
    const std::vector<uint8_t> b = gunzip_if_compressed(compressed);
    TextFont font;
    size_t glyph_count = 0;
    size_t glyph_bytes = 0;
    size_t header = 0;
    bool psf2 = false;
    bool has_table = false;
    if (b.size() >= 4 && b[0] == Psf1Magic0 && b[1] == Psf1Magic1) {
        const uint8_t mode = b[2];
        glyph_count = (mode & Psf1Mode512) ? 512 : 256;
        has_table = (mode & (Psf1ModeHasTable | Psf1ModeHasSequences)) != 0;
        font.width_ = 8;
        font.height_ = b[3];
        // PSF1 glyphs are 8 pixels wide, one byte a line, so the height is also the glyph's size
        // in bytes.
        glyph_bytes = b[3];
        header = 4;
    } else if (b.size() >= 32 && le32(b, 0) == Psf2Magic) {
        psf2 = true;
        header = le32(b, 8);
        has_table = (le32(b, 12) & Psf2HasTable) != 0;
        glyph_count = le32(b, 16);
        glyph_bytes = le32(b, 20);
        // Capped before the conversion so that a huge value cannot turn negative; the capped value
        // still fails the range check below.
        font.height_ = static_cast<int>(std::min<uint32_t>(le32(b, 24), 0x10000));
        font.width_ = static_cast<int>(std::min<uint32_t>(le32(b, 28), 0x10000));
        // A header no longer than the data keeps the subtraction b.size() - header below from
        // wrapping round.
        if (header < 32 || header > b.size()) throw FontError("bad PSF2 header size");
    } else {
        throw FontError("not a PC screen font (PSF)");
    }
    if (font.width_ < 1 || font.width_ > MaxWidth || font.height_ < 1 || font.height_ > MaxHeight)
        throw FontError("glyphs of " + std::to_string(font.width_) + "x" + std::to_string(font.height_) +
                        " pixels (up to " + std::to_string(MaxWidth) + "x" + std::to_string(MaxHeight) +
                        " can be drawn)");
    // Lines are padded to whole bytes: a width of 12 takes 2.
    font.row_bytes_ = (font.width_ + 7) / 8;
    if (glyph_bytes != static_cast<size_t>(font.row_bytes_ * font.height_))
        throw FontError("glyph size does not match the glyph dimensions");
    // glyph_of_ starts out naming glyphs 0 to 255, so all of these must exist. The upper limit,
    // with at most 64 bytes a glyph, keeps the total size small enough not to overflow.
    if (glyph_count < 256 || glyph_count > 65536) throw FontError("a font needs at least 256 glyphs");
    if (b.size() - header < glyph_count * glyph_bytes) throw FontError("font file is cut short");
    font.glyphs_.assign(b.begin() + static_cast<std::ptrdiff_t>(header),
                        b.begin() + static_cast<std::ptrdiff_t>(header + glyph_count * glyph_bytes));

    // Each character starts with the glyph of its own number, and keeps it if the table has
    // nothing for it.
    for (uint32_t c = 0; c < 256; ++c) font.glyph_of_[c] = c;
    if (!has_table) return font;

    // Unicode table: which glyph each character is drawn with (first claim wins; only
    // single characters count, not sequences).
    std::unordered_map<uint32_t, uint32_t> glyph_for;
    size_t at = header + glyph_count * glyph_bytes;
    // The table has one list for each glyph, in glyph order, so `at` must end up just past a
    // separator before the next glyph is read.
    for (uint32_t glyph = 0; glyph < glyph_count && at < b.size(); ++glyph) {
        bool in_sequence = false;
        if (!psf2) {
            while (at + 1 < b.size()) {
                const uint16_t u = static_cast<uint16_t>(b[at] | b[at + 1] << 8);
                at += 2;
                if (u == Psf1Separator) break;
                // The flag stays set until the separator, so everything after the first sequence
                // mark is skipped.
                if (u == Psf1StartSequence) in_sequence = true;
                else if (!in_sequence) glyph_for.emplace(u, glyph);
            }
        } else {
            while (at < b.size()) {
                const uint8_t lead = b[at];
                if (lead == Psf2Separator) {
                    ++at;
                    break;
                }
                if (lead == Psf2StartSequence) {
                    in_sequence = true;
                    ++at;
                    continue;
                }
                const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
                // A character cut off by the end of the data is not read. `at` stays where it is,
                // so the remaining glyphs stop here as well.
                if (at + length > b.size()) break;
                size_t used = 0;
                const std::string_view text(reinterpret_cast<const char*>(&b[at]), length);
                const uint32_t cp = first_code_point(text, used);
                at += length;
                if (!in_sequence) glyph_for.emplace(cp, glyph);
            }
        }
    }
    // The lookup now runs the other way, from character to glyph: 80h is U+00C7 in code page 437,
    // so it takes the glyph listed for C7h.
    for (uint32_t c = 0; c < 256; ++c) {
        size_t used = 0;
        const uint32_t cp = first_code_point(cp437_to_utf8(static_cast<uint8_t>(c)), used);
        // 00h and FFh draw blank like the space; the byte's own glyph is as good there.
        if (c == 0x00 || c == 0xFF) continue;
        const auto found = glyph_for.find(cp);
        if (found != glyph_for.end()) font.glyph_of_[c] = found->second;
    }
    return font;
}

TextFont TextFont::from_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!tools::read_file_bytes(path, bytes, error)) throw FontError("cannot open the font " + path);
    try {
        return from_bytes(bytes);
    } catch (const FontError& e) {
        // Thrown again to put the path in front of the reason.
        throw FontError("font " + path + ": " + e.what());
    }
}

}  // namespace frontend::screen
