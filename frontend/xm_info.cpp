/*
 * Prints a readable report on an XM module and ends it with a yes or no on whether the player
 * loads it. The module's bytes are walked twice from the end of the file header: once by the
 * loader's own scan for sizes and a verdict, and once here to list patterns and instruments. While
 * cells are printed, their effects are tallied in a map that is printed after the instruments. The
 * verdict comes last, so a refused module still shows its contents, except when the header is not
 * XM or holds a zero count, which ends the report early.
 */
#include "frontend/xm_info.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "player/flat.h"
#include "player/xm_loader.h"
#include "player/zot.h"

namespace frontend {

namespace {

namespace xm = zot::xm;

// The demo host's request: what the block is sized for when the show loads a module.
constexpr uint32_t ShowHostRequestKb = 3000;

// The module file as the loader sees it: reads past the end give zeros.
struct MemoryFile {
    // Held by reference, so the vector must outlive the reader.
    const std::vector<uint8_t>& bytes;
    // 64 bits wide, so a skip of up to 4 GB from a damaged size field moves past the end of the
    // file instead of wrapping back into it.
    uint64_t position = 0;

    // Moves on by the full count even when the file is short, and returns how many bytes were
    // real. With 10 bytes, position 8 and count 4, the buffer gets two file bytes and two zeros,
    // the result is 2 and the position becomes 12.
    uint16_t read(uint8_t* buffer, uint16_t count) {
        uint16_t got = 0;
        for (uint16_t i = 0; i < count; ++i) {
            const uint64_t at = position + i;
            buffer[i] = at < bytes.size() ? bytes[at] : 0;
            if (at < bytes.size()) ++got;
        }
        position += count;
        return got;
    }
    void skip(uint32_t count) { position += count; }
    // A position exactly at the end does not count as ended yet. The next read there gives zeros
    // and moves past the end, and then this turns true.
    bool ended() const { return position > bytes.size(); }
};

// Pads with zeros to at least the given number of digits but does not cut longer values: hex(10,
// 2) gives "0A" and hex(300, 2) gives "12C".
std::string hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// Stops at a zero byte, at the field's length or at the end of the file, whichever comes first.
// Unprintable bytes become dots and trailing spaces are dropped, so a damaged name cannot upset
// the terminal.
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

// Finer than the status text, since one status can cover several verdicts. There is no default
// label, so a compiler with switch warnings on can point out a new enumerator that lacks a text
// here.
const char* verdict_text(xm::Verdict v) {
    switch (v) {
    case xm::Verdict::Ok: return "the player can load it";
    case xm::Verdict::BadId: return "not an XM file: the first 16 bytes are not \"Extended Module:\"";
    case xm::Verdict::BadMarker: return "not an XM file: byte 37 is not 1Ah";
    case xm::Verdict::ZeroSongLength: return "the song length is 0";
    case xm::Verdict::ZeroPatterns: return "the module has no patterns";
    case xm::Verdict::ZeroInstruments: return "the module has no instruments";
    case xm::Verdict::ZeroChannels: return "the module has no channels";
    case xm::Verdict::TooManyChannels: return "more than 32 channels";
    case xm::Verdict::TooManyPatterns: return "more than 256 patterns";
    case xm::Verdict::TooManyInstruments: return "more than 256 instruments";
    case xm::Verdict::SongTooLong: return "a song length above 256";
    case xm::Verdict::BpmOutOfRange: return "a default BPM outside 10..639";
    case xm::Verdict::OrderNamesMissingPattern: return "an order entry names a pattern the module does not have";
    case xm::Verdict::PatternRowsUnsupported: return "a pattern has 0 or more than 255 rows";
    case xm::Verdict::RegionsTooLarge:
        return "patterns and samples need more than the 899,072 bytes below the host area";
    case xm::Verdict::TooManySamples: return "an instrument has 2 or more samples";
    case xm::Verdict::InstrumentHeaderTooLong: return "an instrument header is too long (its size minus 29 is 1024 or more)";
    }
    return "?";
}

// Notes count semitones from 1, so 49 gives names[0] and octave 48 / 12 = 4, "C-4", and 96 gives
// "B-7". 0xFF marks an empty note, and a value outside the known ones is shown in hex after a
// question mark.
std::string note_text(uint8_t note) {
    static const char* names[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    if (note == 0xFF) return "---";
    if (note == 97) return "off";
    if (note >= 1 && note <= 96) return names[(note - 1) % 12] + std::to_string((note - 1) / 12);
    return "?" + hex(note, 2);
}

// Effects are written as one base-36 digit: 10 is A, 16 is G and 33 is X.
char effect_letter(uint8_t effect) {
    static const char letters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    return effect < 36 ? letters[effect] : '?';
}

// Takes the five bytes of an unpacked cell: note, instrument, volume, effect, parameter. The bytes
// 49, 1, 40h, 0Ah, 0Fh print as "C-4 01 40 A0F", and an empty cell prints as "--- .. .. ...".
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
// and trackers give them, and whether the player acts on them.
struct EffectUse {
    std::string name;
    // When false, the report adds that the player ignores the command.
    bool supported = false;
    uint32_t cells = 0;
};

// Groups cells under a key that is also what the report shows and sorts by. Effect 0Eh is split by
// the high half of its parameter, so 0Eh with A5h counts under "EA", and effect 0Fh is split at
// 20h into speed and tempo.
void count_effect(std::map<std::string, EffectUse>& uses, uint8_t effect, uint8_t parameter) {
    static const char* names[36] = {
        "arpeggio", "pitch slide up", "pitch slide down", "tone portamento", "vibrato",
        "tone portamento + volume slide", "vibrato + volume slide", "tremolo", "set panning", "sample offset",
        "volume slide", "position jump", "set volume", "pattern break", "extended", "speed / tempo",
        "global volume", "global volume slide", "", "", "key off", "envelope position", "", "", "",
        "panning slide", "", "multi retrigger", "", "tremor", "", "", "", "extra fine pitch slide", "", ""};
    // Effect 0 with parameter 0 is an empty effect field, not an arpeggio. Other effects still
    // count when their parameter is 0.
    if (effect == 0 && parameter == 0) return;
    std::string key;
    std::string name;
    bool supported = false;
    if (effect == 0x0E) {
        static const char* extended[16] = {
            "filter", "fine pitch slide up", "fine pitch slide down", "glissando control", "vibrato waveform",
            "set finetune", "pattern loop", "tremolo waveform", "(unused)", "retrigger", "fine volume slide up",
            "fine volume slide down", "note cut", "note delay", "pattern delay", "(unused)"};
        const uint8_t x = parameter >> 4;
        key = "E" + hex(x, 1);
        name = extended[x];
        supported = x == 0xA || x == 0xB;
    } else if (effect == 0x0F) {
        key = parameter < 0x20 ? "F00-1F" : "F20-FF";
        name = parameter < 0x20 ? "set speed (ticks per row)" : "set tempo (BPM)";
        supported = true;
    } else {
        key = effect < 36 ? std::string(1, effect_letter(effect)) : "effect " + hex(effect, 2);
        if (effect < 36) name = names[effect];
        // This list is written out by hand, as are the two cases above, so a change to the effects
        // the player acts on needs the same change here.
        supported = effect <= 2 || effect == 8 || effect == 9 || effect == 0xA || effect == 0xC || effect == 0xD;
    }
    if (name.empty()) name = "unknown";
    // The first use of a key creates its entry with a count of 0; later cells find the same entry
    // and add to it.
    auto& use = uses[key];
    use.name = name;
    use.supported = supported;
    ++use.cells;
}

void count_volume(std::map<std::string, EffectUse>& uses, uint8_t volume) {
    if (volume == 0xFF || volume < 0x10) return;  // none (0x00..0x0F carry no command)
    struct Kind {
        const char* key;
        const char* name;
        bool supported;
    };
    // Indexed by the high half of the volume byte. Entry 0 has null pointers and must stay
    // unreachable: the return above for values below 10h keeps it so.
    static const Kind kinds[16] = {
        {},
        {"volume column 10-50", "set volume", true},
        {"volume column 10-50", "set volume", true},
        {"volume column 10-50", "set volume", true},
        {"volume column 10-50", "set volume", true},
        {"volume column 51-5F", "(undefined)", false},
        {"volume column 6x", "volume slide down (applied at once on the row)", true},
        {"volume column 7x", "volume slide up (applied at once on the row)", true},
        {"volume column 8x", "fine volume down", true},
        {"volume column 9x", "fine volume up", true},
        {"volume column Ax", "vibrato speed", false},
        {"volume column Bx", "vibrato", false},
        {"volume column Cx", "set panning", false},
        {"volume column Dx", "panning slide left", false},
        {"volume column Ex", "panning slide right", false},
        {"volume column Fx", "tone portamento", false}};
    // 50h is the highest set-volume value, but its high half is 5, the entry for the undefined 51h
    // to 5Fh, so it is sent to the set-volume entry by hand.
    const Kind& kind = volume == 0x50 ? kinds[1] : kinds[volume >> 4];
    auto& use = uses[kind.key];
    use.name = kind.name;
    use.supported = kind.supported;
    ++use.cells;
}

// Whether the cell packed at `at` stores a note or instrument byte of 0 (which the loader
// keeps as none).
bool stores_zero_note_or_instrument(const std::vector<uint8_t>& packed, uint32_t at) {
    // A byte past the end reads as 1, so data that is cut short is not mistaken for a stored 0.
    auto byte = [&](uint32_t i) { return i < packed.size() ? packed[i] : uint8_t{1}; };
    if (at >= packed.size()) return false;
    const uint8_t first = packed[at];
    // Without the top bit the cell is not packed: this byte is the note itself and the next one is
    // the instrument.
    if (!(first & 0x80)) return first == 0 || byte(at + 1) == 0;
    const uint32_t note_at = at + 1;
    if ((first & 1) && byte(note_at) == 0) return true;
    // Bit 0 says a note byte follows and bit 1 an instrument byte, so the instrument sits one
    // place further when a note is stored. In 83h 31h 00h it is the third byte, in 82h 00h the
    // second; both cells store a 0.
    return (first & 2) && byte(note_at + (first & 1)) == 0;
}

const char* loop_text(uint8_t type) {
    // Only the low two bits give the loop kind; the 16-bit flag (10h) shares this byte, so 11h is
    // still a forward loop.
    switch (type & 3) {
    case 0: return "none";
    case 1: return "forward";
    case 2: return "ping-pong";
    default: return "ping-pong (type 3)";
    }
}

}  // namespace

const char* zot_status_text(uint16_t status) {
    switch (status) {
    case 0: return "success";
    case 1: return "the player is already loaded or playing";
    case 2: return "the module file cannot be opened";
    case 3: return "not an XM file";
    case 4: return "the processor runs in virtual-8086 mode";
    case 5: return "the song length, patterns, instruments or channels are 0";
    case 6: return "no XMS driver answers";
    case 7: return "the XMS driver refuses to allocate the module block";
    case 8: return "the XMS driver refuses to lock the module block";
    case 9: return "an instrument has 2 or more samples";
    case 10: return "an instrument header is too long";
    case 11: return "the selected sound device is not found";
    case 12: return "the module is outside the supported limits";
    default: return "unknown status";
    }
}

int describe_xm(const std::vector<uint8_t>& bytes, std::ostream& out) {
    std::array<uint8_t, xm::HeaderBytes> h{};
    // A file shorter than the header is copied as far as it goes; the remaining fields stay 0 from
    // the initialisation above.
    std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), h.size()), h.begin());
    xm::Verdict verdict = xm::check_header(h.data());
    // Each way out of this function ends here, so the printed line and the returned 0 or 1 come
    // from the same status. The `where` text names the pattern or instrument at fault, or is
    // empty.
    auto report = [&](xm::Verdict v, const std::string& where) {
        const uint16_t status = xm::status_of(v);
        out << "\nLoads: ";
        if (status == 0) {
            out << "yes (status 0, given an XMS driver and the chosen sound card)\n";
            return 0;
        }
        out << "no, status " << status << " (" << zot_status_text(status) << "): " << verdict_text(v) << where
            << "\n";
        return 1;
    };

    out << "File size: " << bytes.size() << " bytes\n";
    // Without the XM marks the other fields have no meaning, so nothing more is printed.
    if (xm::status_of(verdict) == 3) return report(verdict, "");

    const uint16_t song_length = xm::le16(&h[xm::OffsetSongLength]);
    const uint16_t channels = xm::le16(&h[xm::OffsetChannels]);
    const uint16_t pattern_count = xm::le16(&h[xm::OffsetPatterns]);
    const uint16_t instrument_count = xm::le16(&h[xm::OffsetInstruments]);
    const uint16_t bpm = xm::le16(&h[xm::OffsetBpm]);
    const uint32_t header_size = xm::le32(&h[xm::OffsetHeaderSize]);
    out << "Module name: \"" << text_field(bytes, 17, 20) << "\"\n";
    out << "Tracker: \"" << text_field(bytes, 38, 20) << "\"\n";
    out << "Version: " << hex(xm::le16(&h[58]), 4) << "h\n";
    out << "Header size: " << header_size
        << (header_size == 276 ? "" : " (the player reads 276 bytes whatever this says)") << "\n";
    out << "Song length: " << song_length << "\n";
    out << "Restart position: " << xm::le16(&h[xm::OffsetRestart]) << " (ignored: the song wraps to position 0)\n";
    out << "Channels: " << channels << "\n";
    out << "Patterns: " << pattern_count << "\n";
    out << "Instruments: " << instrument_count << "\n";
    out << "Flags: " << hex(xm::le16(&h[xm::OffsetFlags]), 4) << "h (ignored)\n";
    out << "Speed: " << unsigned{h[xm::OffsetTempo]} << " ticks per row"
        << (h[xm::OffsetTempo] == 0 ? " (0: 256 ticks per row)" : "") << "\n";
    out << "BPM: " << bpm;
    if (bpm >= xm::MinBpm && bpm <= xm::MaxBpm) out << " (" << unsigned{xm::ms_per_tick(bpm)} << " ms per tick)";
    out << "\n";
    out << "Orders:";
    // A song length can be as large as 65535, so the loop stops at 256 entries to stay inside the
    // order table.
    for (uint16_t i = 0; i < std::min<uint16_t>(song_length, 256); ++i) out << ' ' << hex(h[xm::OffsetOrders + i], 2);
    out << "\n";
    // A zero count leaves nothing useful to walk. Other header faults do not stop here: their
    // verdict is kept until the end while the listing goes on.
    if (xm::status_of(verdict) == 5) return report(verdict, "");

    // The loader's own scan, with its verdict on rows and the block's regions.
    MemoryFile scan_file{bytes, xm::HeaderBytes};
    // One entry for each pattern and never fewer than 256, so a refused module with 300 patterns
    // still has room for its 300.
    std::vector<uint8_t> rows_table(std::max<size_t>(pattern_count, 256));
    const xm::ScanResult scan = xm::scan_module(scan_file, pattern_count, channels, instrument_count, rows_table.data());

    std::map<std::string, EffectUse> uses;
    bool explicit_zero = false;
    // A second reader from the same starting point, since the scan has moved its own. It runs on
    // from the patterns into the instruments, so each pattern has to be consumed fully even when
    // its cells are not shown.
    MemoryFile file{bytes, xm::HeaderBytes};
    out << "\nPatterns\n";
    for (uint16_t p = 0; p < pattern_count; ++p) {
        if (file.ended()) {
            out << "  (the file ends before pattern " << p << ")\n";
            break;
        }
        uint8_t ph[xm::PatternHeaderBytes];
        file.read(ph, xm::PatternHeaderBytes);
        const uint16_t rows = xm::le16(ph + xm::PatternOffsetRows);
        const uint16_t packed_size = xm::le16(ph + xm::PatternOffsetPackedSize);
        std::vector<uint8_t> packed(packed_size);
        file.read(packed.data(), packed_size);
        out << "Pattern " << p << ": " << rows << " rows, " << packed_size << " packed bytes";
        if (xm::le32(ph) != xm::PatternHeaderBytes) out << ", header length " << xm::le32(ph) << " (read as 9)";
        // The packed data has been read already, so skipping the cells leaves the file at the next
        // pattern header.
        if (!xm::rows_supported(rows)) {
            out << " (not supported)\n";
            continue;
        }
        // Cells are not decoded for a channel count above the limit, which also keeps the
        // narrowing to 8 bits below from losing anything.
        if (channels > xm::MaxChannels) {
            out << "\n";
            continue;
        }
        // Five bytes for each cell: 64 rows of 4 channels take 64 * 4 * 5 = 1280 bytes.
        out << ", " << uint32_t{rows} * static_cast<uint8_t>(channels) * 5u << " bytes unpacked\n";
        const auto byte_at = [&](uint32_t i) { return packed[i]; };
        uint32_t position = 0;
        for (uint16_t r = 0; r < rows; ++r) {
            out << "  " << hex(r, 2) << " |";
            for (uint16_t c = 0; c < channels; ++c) {
                const uint32_t before = position;
                uint8_t cell[5];
                position = xm::decode_cell(byte_at, position, packed_size, cell);
                // This looks at the packed bytes from before the decoding step, because the
                // decoded cell no longer tells a stored 0 from an absent value.
                if (stores_zero_note_or_instrument(packed, before)) explicit_zero = true;
                out << ' ' << cell_text(cell) << " |";
                count_effect(uses, cell[3], cell[4]);
                count_volume(uses, cell[2]);
            }
            out << "\n";
        }
        if (position < packed_size) out << "  (" << packed_size - position << " packed bytes past the last cell, skipped)\n";
        if (position > packed_size) out << "  (the packed data ends early: the remaining cells are empty)\n";
    }
    if (explicit_zero) out << "Some cells store a note or instrument of 0: the player reads it as none.\n";

    out << "\nInstruments\n";
    xm::Verdict instrument_verdict = xm::Verdict::Ok;
    uint16_t refused_instrument = 0;
    for (uint16_t i = 0; i < instrument_count; ++i) {
        if (file.ended()) {
            out << "  (the file ends before instrument " << i + 1 << ")\n";
            break;
        }
        // The header size counts from here, not from the bytes read so far, so the start is kept
        // to find the sample headers. The larger of the two lengths is used there, so a tiny size
        // cannot move the reader back.
        const uint64_t start = file.position;
        uint8_t ih[xm::InstrumentHeaderStart];
        file.read(ih, xm::InstrumentHeaderStart);
        const uint32_t size = xm::le32(ih);
        const uint16_t samples = xm::le16(ih + xm::InstrumentOffsetSampleCount);
        const auto kind = xm::classify_instrument(size, samples);
        out << "Instrument " << i + 1 << " \"" << text_field(bytes, start + 4, 22) << "\": " << samples
            << (samples == 1 ? " sample" : " samples") << ", header size " << size;
        if (kind == xm::InstrumentKind::TooManySamples || kind == xm::InstrumentKind::HeaderTooLong) {
            out << " (refused: " << (kind == xm::InstrumentKind::TooManySamples ? "2 or more samples" : "header too long")
                << ")";
            // Only the first refused instrument is kept, numbered from 1 as in the listing; later
            // ones are still marked on their own lines.
            if (instrument_verdict == xm::Verdict::Ok) {
                instrument_verdict = kind == xm::InstrumentKind::TooManySamples ? xm::Verdict::TooManySamples
                                                                                : xm::Verdict::InstrumentHeaderTooLong;
                refused_instrument = static_cast<uint16_t>(i + 1);
            }
        }
        out << "\n";
        if (samples == 0) {
            file.skip(xm::instrument_header_rest(size));
            continue;
        }
        // Trackers' layout for any number of samples: the rest of the instrument header,
        // every sample header, then every sample's data.
        file.position = start + std::max<uint32_t>(size, xm::InstrumentHeaderStart);
        uint64_t data_bytes = 0;
        // The sample count comes from the file and may be as high as 65535, so the end of the file
        // also stops the loop.
        for (uint16_t s = 0; s < samples && !file.ended(); ++s) {
            uint8_t sh[xm::SampleHeaderBytes];
            const uint64_t at = file.position;
            file.read(sh, xm::SampleHeaderBytes);
            const uint32_t length = xm::le32(sh);
            const uint32_t loop_start = xm::le32(sh + 4);
            const uint32_t loop_length = xm::le32(sh + 8);
            data_bytes += length;
            out << "  Sample " << s + 1 << " \"" << text_field(bytes, at + 18, 22) << "\": " << length << " bytes, "
                << ((sh[14] & 0x10) ? "16-bit" : "8-bit")
                << ", loop " << loop_text(sh[14]) << ", start " << loop_start << ", end " << loop_start + loop_length
                << ", volume " << unsigned{sh[12]} << " (" << unsigned{xm::sample_volume(sh[12])} << ")"
                << ", finetune " << int{static_cast<int8_t>(sh[13])} << ", panning " << unsigned{sh[15]}
                << ", relative note " << int{static_cast<int8_t>(sh[16])} << "\n";
            if (sh[14] & 0x10) out << "    16-bit data: the player plays its bytes as 8-bit samples\n";
        }
        // The sum is kept in 64 bits and capped, since skip takes 32. Two lengths of 3,000,000,000
        // add up to 6,000,000,000 and skip 4,294,967,295 bytes; a plain cast would wrap to
        // 1,705,032,704.
        file.skip(static_cast<uint32_t>(std::min<uint64_t>(data_bytes, UINT32_MAX)));
    }
    out << "Envelopes, automatic vibrato, fadeout and the note-to-sample map are not used by the player.\n";

    out << "\nEffects used\n";
    if (uses.empty()) out << "  none\n";
    for (const auto& [key, use] : uses)
        out << "  " << key << " " << use.name << ": " << use.cells << (use.cells == 1 ? " cell" : " cells")
            << (use.supported ? "" : " (ignored by the player)") << "\n";

    out << "\nPattern area: " << scan.PatternBytes << " bytes; sample area: " << scan.SampleBytes << " bytes\n";
    const uint32_t block_kb = zot::module_block_kb(scan.PatternBytes, ShowHostRequestKb);
    out << "Module block with the show's host request of " << ShowHostRequestKb << " KB: " << block_kb << " KB\n";

    // The first fault wins, in the order header, scan, block size, instruments. A module with 40
    // channels and a two-sample instrument is therefore reported for its channels.
    if (verdict == xm::Verdict::Ok) verdict = scan.verdict;
    std::string where;
    if (verdict == xm::Verdict::PatternRowsUnsupported) where = " (pattern " + std::to_string(scan.Pattern) + ")";
    // Tested only when nothing was found before, since it relies on the byte totals of a scan that
    // ran through.
    if (verdict == xm::Verdict::Ok && !zot::module_regions_fit(scan.PatternBytes, scan.SampleBytes, block_kb))
        verdict = xm::Verdict::RegionsTooLarge;
    if (verdict == xm::Verdict::Ok && instrument_verdict != xm::Verdict::Ok) {
        verdict = instrument_verdict;
        where = " (instrument " + std::to_string(refused_instrument) + ")";
    }
    return report(verdict, where);
}

int run_xm_info(const std::string& path, std::ostream& out, std::ostream& err) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        err << "kadmo xm-info: cannot open " << path << "\n";
        return 2;
    }
    // The extra parentheses around the first iterator keep this line from being parsed as a
    // function declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        err << "kadmo xm-info: cannot read " << path << "\n";
        return 2;
    }
    out << "File: " << path << "\n";
    return describe_xm(bytes, out);
}

}  // namespace frontend
