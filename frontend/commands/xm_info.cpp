/*
 * Describes an XM module as text, from the player's point of view. describe_xm first has the
 * module checked and prints a summary from its header and the check's results. It then reads the
 * bytes again through one MemoryFile, whose position runs from the patterns on to the instruments,
 * so the two walks must keep that order. The pattern walk also gathers the effect counts, which
 * are printed near the end, and the verdict on loading comes last and sets the exit code.
 */
#include "frontend/commands/xm_info.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "engine/played_effects.h"
#include "frontend/verdict/module_check.h"
#include "frontend/verdict/words.h"
#include "player/module_block.h"
#include "player/xm_format.h"
#include "tools/png_io.h"

namespace frontend {

namespace {

namespace xm = zot::xm;

// Upper case, filled with zeros to `digits`, which is a least width: a larger value prints in
// full.
std::string hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// Reads a fixed-length name that may be cut by the end of the file. It stops at the first zero
// byte, shows bytes outside printable ASCII as dots and drops the spaces that pad the field.
std::string text_field(const std::vector<uint8_t>& b, size_t at, size_t length) {
    std::string s;
    for (size_t i = 0; i < length && at + i < b.size(); ++i) {
        const uint8_t c = b[at + i];
        if (c == 0) break;
        s += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string note_text(uint8_t note) {
    static const char* names[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    if (note == 0xFF) return "---";
    if (note == 97) return "off";
    // Notes count semitones from 1, twelve to an octave: 1 is C-0, 49 gives 48 % 12 = 0 and 48 /
    // 12 = 4, so C-4, and 96 is B-7.
    if (note >= 1 && note <= 96) return names[(note - 1) % 12] + std::to_string((note - 1) / 12);
    return "?" + hex(note, 2);
}

char effect_letter(uint8_t effect) {
    static const char letters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // Effects past 9 go on through the alphabet, as trackers write them: 0x0F is F and 0x21 (33)
    // is X.
    return effect < 36 ? letters[effect] : '?';
}

// A decoded cell is five bytes: note, instrument, volume, effect and parameter. In the first three
// 0xFF means none, while an effect is absent when both its bytes are 0. The bytes 49, 1, 0x40,
// 0x0F, 0x06 print as "C-4 01 40 F06".
std::string cell_text(const uint8_t* c) {
    std::string s = note_text(c[0]) + ' ';
    s += c[1] == 0xFF ? ".." : hex(c[1], 2);
    s += ' ';
    s += c[2] == 0xFF ? ".." : hex(c[2], 2);
    s += ' ';
    if (c[3] == 0 && c[4] == 0)
        s += "...";
    else
        s += std::string(1, effect_letter(c[3])) + hex(c[4], 2);
    return s;
}

// The effects and volume-column commands that the cells use, by the name the player
// and trackers give them, and whether the player acts on them. `rule_cells` counts the
// cells the player plays by a rule of its own that trackers do not share (9 with
// parameter 00; 1 and 2 with a high nibble, up to E0).
struct EffectUse {
    std::string name;
    bool supported = false;
    uint32_t cells = 0;
    uint32_t rule_cells = 0;
};

// What the cells of the patterns use: the effects, and the instrument bytes without a
// note (which restart the sample where trackers only reset its volume).
struct PatternUse {
    // Keyed by the text that is printed, so the list comes out in key order: digits, capital
    // letters, then the "effect" and "volume column" keys, as lower case sorts last.
    std::map<std::string, EffectUse> effects;
    uint32_t instrument_without_note = 0;
};

// Adds one cell's effect to the count under its key. E and F get a key for each of their meanings,
// since one letter there stands for several commands; the other effects share one key whatever the
// parameter.
void count_effect(std::map<std::string, EffectUse>& uses, uint8_t effect, uint8_t parameter) {
    static const char* names[36] = {
        "arpeggio", "pitch slide up", "pitch slide down", "tone portamento", "vibrato",
        "tone portamento + volume slide", "vibrato + volume slide", "tremolo", "set panning", "sample offset",
        "volume slide", "position jump", "set volume", "pattern break", "extended", "speed / tempo",
        "global volume", "global volume slide", "", "", "key off", "envelope position", "", "", "",
        "panning slide", "", "multi retrigger", "", "tremor", "", "", "", "extra fine pitch slide", "", ""};
    // 000 is how an empty effect column is stored; an arpeggio with a parameter still counts.
    if (effect == 0 && parameter == 0) return;
    std::string key;
    std::string name;
    bool supported = false;
    if (effect == 0x0E) {
        static const char* extended[16] = {
            "filter", "fine pitch slide up", "fine pitch slide down", "glissando control", "vibrato waveform",
            "set finetune", "pattern loop", "tremolo waveform", "(unused)", "retrigger", "fine volume slide up",
            "fine volume slide down", "note cut", "note delay", "pattern delay", "(unused)"};
        // The high nibble picks the extended command and the low nibble is its value, so E93 is
        // counted under E9.
        const uint8_t x = parameter >> 4;
        key = "E" + hex(x, 1);
        name = extended[x];
    } else if (effect == 0x0F) {
        // The parameter decides what F sets: F06 is 6 ticks per row, F7D is BPM 125.
        key = parameter < 0x20 ? "F00-1F" : "F20-FF";
        name = parameter < 0x20 ? "set speed (ticks per row)" : "set tempo (BPM)";
    } else {
        // Effects from 36 on have no letter and no entry in `names`; they get a hex key, such as
        // "effect 24", and the name "unknown" below.
        key = effect < 36 ? std::string(1, effect_letter(effect)) : "effect " + hex(effect, 2);
        if (effect < 36) name = names[effect];
    }
    supported = zot::effect_played(effect, parameter);
    if (name.empty()) name = "unknown";
    auto& use = uses[key];
    use.name = name;
    use.supported = supported;
    ++use.cells;
    const bool slide = effect == 0x01 || effect == 0x02;
    if ((effect == 0x09 && parameter == 0) || (slide && parameter >= 0x10 && parameter <= 0xE0)) ++use.rule_cells;
}

// Counts a volume-column byte in the same map as the effects; the longer keys keep the two apart.
void count_volume(std::map<std::string, EffectUse>& uses, uint8_t volume) {
    if (volume == 0xFF || volume < 0x10) return;  // none (0x00..0x0F carry no command)
    struct Kind {
        const char* key;
        const char* name;
    };
    // Indexed by the high nibble. Entry 0 stays empty because values below 0x10 have returned
    // already.
    static const Kind kinds[16] = {
        {},
        {"volume column 10-50", "set volume"},
        {"volume column 10-50", "set volume"},
        {"volume column 10-50", "set volume"},
        {"volume column 10-50", "set volume"},
        {"volume column 51-5F", "(undefined)"},
        {"volume column 6x", "volume slide down (applied at once on the row)"},
        {"volume column 7x", "volume slide up (applied at once on the row)"},
        {"volume column 8x", "fine volume down"},
        {"volume column 9x", "fine volume up"},
        {"volume column Ax", "vibrato speed"},
        {"volume column Bx", "vibrato"},
        {"volume column Cx", "set panning"},
        {"volume column Dx", "panning slide left"},
        {"volume column Ex", "panning slide right"},
        {"volume column Fx", "tone portamento"}};
    // Set volume runs from 0x10 (0) to 0x50 (64), so 0x50 belongs with the nibbles 1 to 4, while
    // 0x51 to 0x5F fall to entry 5.
    const Kind& kind = volume == 0x50 ? kinds[1] : kinds[volume >> 4];
    auto& use = uses[kind.key];
    use.name = kind.name;
    use.supported = zot::volume_command_played(volume);
    ++use.cells;
}

// Whether the cell packed at `at` stores a note or instrument byte of 0 (which the loader
// keeps as none).
bool stores_zero_note_or_instrument(const std::vector<uint8_t>& packed, uint32_t at) {
    // A byte past the end reads as 1, not 0, so a cell cut short is not taken for one that stores
    // a zero.
    auto byte = [&](uint32_t i) { return i < packed.size() ? packed[i] : uint8_t{1}; };
    if (at >= packed.size()) return false;
    const uint8_t first = packed[at];
    // Without the top bit the cell is stored in full: this byte is the note and the next one the
    // instrument.
    if (!(first & 0x80)) return first == 0 || byte(at + 1) == 0;
    const uint32_t note_at = at + 1;
    if ((first & 1) && byte(note_at) == 0) return true;
    // The top bit marks a mask of the bytes that follow, bit 0 for the note and bit 1 for the
    // instrument. The instrument moves up one when a note comes before it: with 0x83 it is at + 2,
    // with 0x82 at + 1.
    return (first & 2) && byte(note_at + (first & 1)) == 0;
}

const char* loop_text(uint8_t type) {
    // Only the low two bits hold the loop; the same byte carries the 16-bit flag.
    switch (type & 3) {
    case 0: return "none";
    case 1: return "forward";
    case 2: return "ping-pong";
    default: return "ping-pong (type 3)";
    }
}

// Turns a count of timer interrupts, about 1000.15 a second, into minutes and seconds with a
// tenth. 75,000 interrupts are 74.99 seconds and print as "1:15.0".
std::string duration_text(uint64_t interrupts) {
    // The timer runs at 1,193,182 / 1193 Hz.
    const double seconds = static_cast<double>(interrupts) * 1193.0 / 1193182.0;
    char text[32];
    const auto whole = static_cast<unsigned long long>(seconds);
    std::snprintf(text, sizeof text, "%llu:%04.1f", whole / 60, seconds - static_cast<double>(whole / 60 * 60));
    return text;
}

// Declared early because file_sample_bytes, above the definition, calls it.
uint64_t walk_instruments(const std::vector<uint8_t>& bytes, uint16_t instrument_count, MemoryFile& file,
                          std::ostream* out);

// Where the loader's count of the sample bytes stops short of the module's last sample,
// in words ("which stops at ..."); empty when it counts them all.
std::string sample_count_stop(const xm::ScanResult& scan) {
    // The tests follow the order of the file, patterns before instruments, so the words name the
    // earlier stop.
    if (scan.verdict == xm::Verdict::PatternRowsUnsupported)
        return "which stops at pattern " + std::to_string(scan.Pattern) + ", whose row count it refuses";
    if (scan.InstrumentVerdict != xm::Verdict::Ok)
        return "which stops at instrument " + std::to_string(scan.Instrument) + ", the first it refuses";
    // Exactly 1,048,576 bytes still counts as whole; one byte more does not.
    if (scan.SampleBytes > 1'048'576u) return "which stops past 1 MB";
    return "";
}

// The length of all the sample data the file's headers give, 16-bit samples at their
// size in the file: the patterns skipped as the loader reads them, then every instrument.
uint64_t file_sample_bytes(const std::vector<uint8_t>& bytes, uint16_t pattern_count, uint16_t instrument_count) {
    MemoryFile file{bytes, xm::HeaderBytes};
    // Row counts are not looked at: a pattern the loader refuses still has a packed size, which is
    // enough to step over it.
    for (uint16_t p = 0; p < pattern_count && !file.ended(); ++p) {
        uint8_t ph[xm::PatternHeaderBytes];
        file.read(ph, xm::PatternHeaderBytes);
        file.skip(xm::le16(ph + xm::PatternOffsetPackedSize));
    }
    return walk_instruments(bytes, instrument_count, file, nullptr);
}

// Title, tracker, the counts, the sample bytes, the speed and the play time.
void print_summary(const std::vector<uint8_t>& bytes, const CheckedModule& c, bool sizes_known, std::ostream& out) {
    const uint8_t* h = c.header.data();
    const xm::Header n = xm::read_header(h);
    // Kept beside the BPM from the header, so that the speed line can show both where they differ.
    const uint16_t played_bpm = xm::clamp_bpm(n.Bpm);
    // A field the file ends inside, or before, is marked so: the player reads zeros there.
    const auto text = [&](const char* name, size_t at, size_t length) {
        out << name << ": ";
        if (bytes.size() <= at) out << "not in the file";
        else out << "\"" << text_field(bytes, at, length) << "\"" << (bytes.size() < at + length ? " (the file ends inside it)" : "");
        out << "\n";
    };
    // Tells a field that lies past the end of the file from one that really holds 0; the header
    // values alone look the same in both cases.
    const auto missing = [&](size_t at, size_t length) { return bytes.size() < at + length; };
    const char* zeros = "not in the file (the player reads 0)";
    text("Title", xm::OffsetName, xm::NameBytes);
    text("Tracker", xm::OffsetTracker, xm::TrackerBytes);
    out << "Channels: ";
    if (missing(xm::OffsetChannels, 2)) out << zeros;
    else out << n.Channels;
    out << "\nOrders: ";
    if (missing(xm::OffsetSongLength, 2)) out << zeros;
    else out << n.SongLength;
    out << "\nPatterns: ";
    if (missing(xm::OffsetPatterns, 2)) out << zeros;
    else out << n.Patterns;
    if (c.module.AddsPattern)
        out << " (order position " << c.module.MissingEntry << " names pattern "
            << unsigned{h[xm::OffsetOrders + c.module.MissingEntry]}
            << ", which the module lacks: such entries play an added empty pattern of 64 rows)";
    out << "\n";
    out << "Instruments: ";
    if (missing(xm::OffsetInstruments, 2)) out << zeros;
    else out << n.Instruments;
    out << "\n";
    const std::string stop = sample_count_stop(c.module.Scan);
    const xm::Part cut_in = c.module.Scan.FileCut.In;
    const bool cut_before_samples = cut_in == xm::Part::ModuleHeader || cut_in == xm::Part::PatternHeader ||
                                    cut_in == xm::Part::PatternData;
    // This case must come first: the ones below would print a number for samples that the file
    // never reaches.
    if (sizes_known && cut_before_samples) {
        // Not a count of 0: the file ends before its samples.
        out << "Sample bytes: not in the file (it ends before the instruments)\n";
    } else if (sizes_known && !stop.empty()) {
        // A refused module's samples as the file holds them: the loader's count ends early.
        out << "Sample bytes: " << number_text(file_sample_bytes(bytes, n.Patterns, n.Instruments))
            << " in the file (not the player's count, " << stop << ")\n";
    } else if (sizes_known) {
        out << "Sample bytes: " << number_text(c.module.Scan.SampleBytes);
        if (c.module.Scan.SixteenBitSamples != 0)
            out << " (" << c.module.Scan.SixteenBitSamples << " 16-bit samples, kept as 8-bit at half their size)";
        out << "\n";
    }
    if (missing(xm::OffsetBpm, 2)) {
        out << "Speed: not in the file (the player reads 0 ticks per row and BPM 0)\n";
    } else {
        out << "Speed: " << unsigned{n.TicksPerRow} << " ticks per row"
            << (n.TicksPerRow == 0 ? " (0: 256 ticks per row)" : "") << ", BPM " << n.Bpm;
        if (played_bpm != n.Bpm) out << " (played as " << played_bpm << ")";
        const std::string heard = tempo_heard_text(played_bpm);
        // tempo_heard_text has nothing to say for some tempos; the plain length of a tick is
        // printed then.
        if (heard.empty()) out << " (" << unsigned{xm::ms_per_tick(played_bpm)} << " ms per tick)\n";
        else out << ": " << heard << "\n";
    }
    // Only a module that loads can be played through to measure its time.
    if (xm::status_of(c.module.verdict) == 0) {
        const SongPass pass = song_pass(bytes, c);
        // The tracker's milliseconds are turned into timer interrupts, rounded to the nearest, so
        // that both times go through duration_text. 90,000 ms * 1193182 / 1193000 is 90,013.7,
        // taken as 90,014, which prints as "1:30.0".
        out << "Duration: " << duration_text(pass.interrupts) << " (once through, as the player plays it";
        // The tracker's own time, where the whole-millisecond tick makes it another.
        const std::string tracker = duration_text(static_cast<uint64_t>(pass.tracker_ms * 1193182.0 / 1193000.0 + 0.5));
        // The texts are compared, not the counts, so a difference too small to show is not
        // mentioned.
        if (tracker != duration_text(pass.interrupts)) out << "; " << tracker << " at the tracker's tempo";
        out << ")\n";
    }
}

// --patterns: the header fields the player reads past or ignores, and the order table.
void print_header_fields(const uint8_t* h, std::ostream& out) {
    const xm::Header n = xm::read_header(h);
    const uint32_t header_size = n.HeaderSize;
    out << "\nVersion: " << hex(xm::le16(h + xm::OffsetVersion), 4) << "h\n";
    out << "Header size: " << header_size
        << (header_size == 276 ? "" : " (the player reads 276 bytes whatever this says)") << "\n";
    out << "Restart position: " << n.Restart << " (ignored: the song wraps to position 0)\n";
    out << "Flags: " << hex(n.Flags, 4) << "h (ignored)\n";
    out << "Order table:";
    // The header's order table has 256 entries; the cap keeps a larger song length from reading
    // past it.
    for (uint16_t i = 0; i < std::min<uint16_t>(n.SongLength, 256); ++i) out << ' ' << hex(h[xm::OffsetOrders + i], 2);
    out << "\n";
}

// One pattern's cells, decoded as the loader does: the effects counted and, with
// --patterns, every row printed. Returns whether a cell stores a note or instrument of 0.
bool walk_pattern(const std::vector<uint8_t>& packed, uint16_t rows, uint16_t channels, bool print, PatternUse& uses,
                  std::ostream& out) {
    // Nothing is lost here: walk_patterns sizes `packed` from a 16-bit field.
    const uint16_t packed_size = static_cast<uint16_t>(packed.size());
    // It has no bounds check of its own, so decode_cell is given packed_size along with it.
    const auto byte_at = [&](uint32_t i) { return packed[i]; };
    bool explicit_zero = false;
    // Wider than the packed size, because the position can end up past it; the test for data that
    // ends early needs that.
    uint32_t position = 0;
    for (uint16_t r = 0; r < rows; ++r) {
        if (print) out << "  " << hex(r, 2) << " |";
        for (uint16_t ch = 0; ch < channels; ++ch) {
            // Kept because decode_cell moves the position on and the decoded cell no longer shows
            // a stored zero.
            const uint32_t before = position;
            uint8_t cell[5];
            position = xm::decode_cell(byte_at, position, packed_size, cell);
            if (stores_zero_note_or_instrument(packed, before)) explicit_zero = true;
            if (print) out << ' ' << cell_text(cell) << " |";
            count_effect(uses.effects, cell[3], cell[4]);
            count_volume(uses.effects, cell[2]);
            // Counted by the decoded cell, so a stored note of 0, read as none, is included.
            if (cell[0] == 0xFF && cell[1] != 0xFF) ++uses.instrument_without_note;
        }
        if (print) out << "\n";
    }
    // The remarks below belong to the printed rows; the counting is complete either way.
    if (!print) return explicit_zero;
    if (position < packed_size) out << "  (" << number_text(packed_size - position) << " packed bytes past the last cell, skipped)\n";
    if (position > packed_size) out << "  (the packed data ends early: the remaining cells are empty)\n";
    return explicit_zero;
}

// Every pattern from the file's position on: the effects the cells use and, with
// --patterns, each pattern's rows. Leaves `file` after the last pattern.
PatternUse walk_patterns(MemoryFile& file, uint16_t pattern_count, uint16_t channels, bool print, std::ostream& out) {
    PatternUse uses;
    bool explicit_zero = false;
    if (print) out << "\nPatterns\n";
    for (uint16_t p = 0; p < pattern_count; ++p) {
        if (file.ended()) {
            if (print) out << "  (the file ends before pattern " << p << ")\n";
            break;
        }
        // The header is read at its fixed size whatever its own length field says; a different
        // length is only reported.
        uint8_t ph[xm::PatternHeaderBytes];
        file.read(ph, xm::PatternHeaderBytes);
        const uint16_t rows = xm::le16(ph + xm::PatternOffsetRows);
        const uint16_t packed_size = xm::le16(ph + xm::PatternOffsetPackedSize);
        std::vector<uint8_t> packed(packed_size);
        // Read before the row count is judged, so the file already stands at the next pattern when
        // a refused one is left with `continue`.
        file.read(packed.data(), packed_size);
        if (print) {
            out << "Pattern " << p << ": " << rows << " rows, " << number_text(packed_size) << " packed bytes";
            if (xm::le32(ph) != xm::PatternHeaderBytes) out << ", header length " << xm::le32(ph) << " (read as 9)";
        }
        // The cells of a refused pattern are missing from the effect counts, but the patterns
        // after it are still walked.
        if (!xm::rows_supported(rows)) {
            if (print) out << " (not supported)\n";
            continue;
        }
        if (print) out << ", " << number_text(xm::pattern_area_bytes(rows, channels)) << " bytes unpacked\n";
        if (walk_pattern(packed, rows, channels, print, uses, out)) explicit_zero = true;
    }
    if (explicit_zero && print) out << "Some cells store a note or instrument of 0: the player reads it as none.\n";
    return uses;
}

// One instrument's sample headers (trackers' layout for any number of samples: the rest
// of the instrument header, every sample header, then every sample's data), printed when
// `out` is given; leaves `file` after the samples' data and returns their length.
uint64_t walk_samples(const std::vector<uint8_t>& bytes, MemoryFile& file, uint64_t start, uint32_t size,
                      uint16_t samples, std::ostream* out) {
    // The sample headers start where the instrument's size field says, counted from its first
    // byte. A size smaller than the part already read is raised to that part, so the walk cannot
    // step back into it.
    file.position = start + std::max<uint32_t>(size, xm::InstrumentHeaderStart);
    // 64 bits, since the sum of several 32-bit lengths may not fit in 32.
    uint64_t data_bytes = 0;
    for (uint16_t s = 0; s < samples && !file.ended(); ++s) {
        uint8_t sh[xm::SampleHeaderBytes];
        // The name is taken from `bytes`, not from `sh`, so text_field can stop at the end of the
        // file; that needs the header's own position.
        const uint64_t at = file.position;
        file.read(sh, xm::SampleHeaderBytes);
        const xm::SampleHeader sample = xm::read_sample_header(sh);
        // Added before the test of `out`, so the total is the same whether or not anything is
        // printed. It is the length in the file, with 16-bit samples not halved.
        data_bytes += sample.Length;
        if (!out) continue;
        *out << "  Sample " << s + 1 << " \"" << text_field(bytes, at + xm::SampleOffsetName, xm::SampleNameBytes)
             << "\": " << number_text(sample.Length) << " bytes, " << (xm::is_16bit(sample.Type) ? "16-bit" : "8-bit") << ", loop "
             << loop_text(sample.Type) << ", start " << number_text(sample.LoopStart) << ", end "
             << number_text(uint64_t{sample.LoopStart} + sample.LoopLength) << ", volume " << unsigned{sample.Volume} << " ("
             << unsigned{xm::sample_volume(sample.Volume)} << ")"
             << ", finetune " << int{sample.Finetune} << ", panning " << unsigned{sample.Panning}
             << ", relative note " << int{sample.RelativeNote} << "\n";
        if (xm::is_16bit(sample.Type)) *out << "    16-bit data: kept as 8-bit (each word's high byte), length and loop halved\n";
    }
    // The data of all the samples lies together after the last sample header, so one skip passes
    // it. skip takes 32 bits, so a larger sum is capped instead of wrapping to a short step.
    file.skip(static_cast<uint32_t>(std::min<uint64_t>(data_bytes, UINT32_MAX)));
    return data_bytes;
}

// Every instrument from the file's position on, printed when `out` is given; returns the
// length of all the sample data the file's headers give.
uint64_t walk_instruments(const std::vector<uint8_t>& bytes, uint16_t instrument_count, MemoryFile& file,
                          std::ostream* out) {
    uint64_t data_bytes = 0;
    for (uint16_t i = 0; i < instrument_count; ++i) {
        if (file.ended()) {
            if (out) *out << "  (the file ends before instrument " << i + 1 << ")\n";
            break;
        }
        // Both the name and the place of the sample headers are counted from here, after the reads
        // below have moved the position.
        const uint64_t start = file.position;
        uint8_t ih[xm::InstrumentHeaderStart];
        file.read(ih, xm::InstrumentHeaderStart);
        const uint32_t size = xm::le32(ih);
        const uint16_t samples = xm::le16(ih + xm::InstrumentOffsetSampleCount);
        const auto kind = xm::classify_instrument(size, samples);
        if (out) {
            *out << "Instrument " << i + 1 << " \""
                 << text_field(bytes, start + xm::InstrumentOffsetName, xm::InstrumentNameBytes) << "\": " << samples
                 << (samples == 1 ? " sample" : " samples") << ", header size " << size;
            // A refusal is only noted. The walk goes on, so the instruments after a refused one
            // are listed and counted too.
            if (kind == xm::InstrumentKind::TooManySamples) *out << " (refused: 2 or more samples)";
            if (kind == xm::InstrumentKind::HeaderTooLong) *out << " (refused: header too long)";
            *out << "\n";
        }
        // An instrument without samples has just the rest of its header to pass. With samples,
        // walk_samples sets the position itself from `start`, so nothing may be skipped before it.
        if (samples == 0) file.skip(xm::instrument_header_rest(size));
        else data_bytes += walk_samples(bytes, file, start, size, samples, out);
    }
    return data_bytes;
}

// --patterns: every instrument from the file's position on, and the areas the player
// makes of the module.
void print_instruments(const std::vector<uint8_t>& bytes, const CheckedModule& c, MemoryFile& file,
                       std::ostream& out) {
    out << "\nInstruments\n";
    // The file must stand at the first instrument, where walk_patterns leaves it. The returned
    // length is not needed here, as the areas below come from the loader's scan.
    walk_instruments(bytes, xm::read_header(c.header.data()).Instruments, file, &out);
    out << "Envelopes, automatic vibrato, fadeout and the note-to-sample map are not used by the player.\n";
    out << "\nPattern area: " << number_text(c.module.Scan.PatternBytes) << " bytes; sample area: " << number_text(c.module.Scan.SampleBytes)
        << " bytes\n";
    // The block is worked out from the pattern area and the host request; the sample area has no
    // part in it.
    out << "Module block with a host request of " << ShowHostRequestKb
        << " KB: " << number_text(zot::module_block_kb(c.module.Scan.PatternBytes, ShowHostRequestKb)) << " KB\n";
}

// What the cells of a rule do, after "N of them ", by the effect's key.
const char* rule_text(const std::string& key) {
    // count_effect counts rule cells for the effects 9, 1 and 2 alone, so any other key here is
    // one of the two slides.
    if (key == "9") return "900, which start the sample from its beginning where trackers take the last offset again";
    return "10-E0, which slide by the low nibble only (12 as 02, 10 not at all) where trackers slide by the whole byte";
}

void print_effects(const PatternUse& uses, std::ostream& out) {
    out << "Effects used:";
    if (uses.effects.empty()) out << " none";
    out << "\n";
    for (const auto& [key, use] : uses.effects) {
        out << "  " << key << " " << use.name << ": " << number_text(use.cells) << (use.cells == 1 ? " cell" : " cells");
        // Zero for most effects, and then rule_text must not be asked, as it would give the words
        // for slides.
        if (use.rule_cells != 0) out << ", " << use.rule_cells << " of them " << rule_text(key);
        out << (use.supported ? "" : " (ignored by the player)") << "\n";
    }
    if (uses.instrument_without_note != 0)
        out << "Instrument bytes without a note: " << uses.instrument_without_note
            << (uses.instrument_without_note == 1 ? " cell, which restarts" : " cells, which restart")
            << " the sample where trackers only reset its volume\n";
}

}  // namespace

// Prints the description and returns 0 when the module loads, 1 when it does not. How far it gets
// depends on the header's verdict: the size alone, the summary as well, or the full walk of
// patterns and instruments.
int describe_xm(const std::vector<uint8_t>& bytes, std::ostream& out, const XmInfoOptions& options,
                std::optional<uint64_t> file_size) {
    const CheckedModule c = check_module_file(bytes, 0);
    // Each way out goes through this, so the "Loads" line is printed last in every case and agrees
    // with the exit code.
    const auto report = [&] {
        out << "Loads: " << module_verdict(bytes, options.ultrasound_kb) << "\n";
        return xm::status_of(c.module.verdict) == 0 ? 0 : 1;
    };
    // A caller that knows the file's size passes it on, and it is printed in place of the number
    // of bytes held.
    out << "File size: " << number_text(file_size.value_or(bytes.size())) << " bytes\n";
    if (xm::status_of(c.module.HeaderVerdict) == 3) return report();

    // The counts in the header are used for walking the file only when its verdict is Ok;
    // otherwise the summary leaves out the sample bytes and the description stops after the
    // header.
    const bool sizes_known = xm::status_of(c.module.HeaderVerdict) != 5 && c.module.HeaderVerdict == xm::Verdict::Ok;
    print_summary(bytes, c, sizes_known, out);
    if (options.patterns) print_header_fields(c.header.data(), out);
    if (!sizes_known) return report();

    const xm::Header n = xm::read_header(c.header.data());
    MemoryFile file{bytes, xm::HeaderBytes};
    // Walked even without --patterns, because the list of effects is always printed; the option
    // only adds the rows.
    const auto uses = walk_patterns(file, n.Patterns, n.Channels, options.patterns, out);
    if (options.patterns) print_instruments(bytes, c, file, out);
    print_effects(uses, out);
    return report();
}

int run_xm_info(const std::string& path, std::ostream& out, std::ostream& err, const XmInfoOptions& options) {
    std::vector<uint8_t> bytes;
    std::string error;
    uint64_t size = 0;
    // Nothing has gone to `out` yet, so a file that cannot be read leaves only the message on
    // `err`. The code 2 keeps this apart from a module that was read but does not load.
    if (!read_module_file(path, bytes, error, &size)) {
        err << "kadmo xm-info: " << error << "\n";
        return 2;
    }
    out << "File: " << path << "\n";
    return describe_xm(bytes, out, options, size);
}

}  // namespace frontend
