#include "frontend/commands/xm_info.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "engine/engine.h"
#include "player/flat.h"
#include "player/xm_loader.h"
#include "player/zot.h"

namespace frontend {

namespace {

namespace xm = zot::xm;

// The module file as the loader sees it: reads past the end give zeros.
struct MemoryFile {
    const std::vector<uint8_t>& bytes;
    uint64_t position = 0;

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
    bool ended() const { return position > bytes.size(); }
};

// The host request the show and `play` make: what the block is sized for.
constexpr uint32_t ShowHostRequestKb = 3000;

std::string hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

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
    case xm::Verdict::PatternRowsUnsupported: return "a pattern has 0 or more than 256 rows";
    case xm::Verdict::RegionsTooLarge:
        return "patterns and samples need more than the 899,072 bytes below the host area";
    case xm::Verdict::SamplesExceedCard: return "the samples need more memory than the UltraSound has";
    case xm::Verdict::TooManySamples: return "an instrument has 2 or more samples";
    case xm::Verdict::InstrumentHeaderTooLong: return "an instrument header is too long (its size minus 29 is 1024 or more)";
    }
    return "?";
}

std::string note_text(uint8_t note) {
    static const char* names[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    if (note == 0xFF) return "---";
    if (note == 97) return "off";
    if (note >= 1 && note <= 96) return names[(note - 1) % 12] + std::to_string((note - 1) / 12);
    return "?" + hex(note, 2);
}

char effect_letter(uint8_t effect) {
    static const char letters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    return effect < 36 ? letters[effect] : '?';
}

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
    bool supported = false;
    uint32_t cells = 0;
};

void count_effect(std::map<std::string, EffectUse>& uses, uint8_t effect, uint8_t parameter) {
    static const char* names[36] = {
        "arpeggio", "pitch slide up", "pitch slide down", "tone portamento", "vibrato",
        "tone portamento + volume slide", "vibrato + volume slide", "tremolo", "set panning", "sample offset",
        "volume slide", "position jump", "set volume", "pattern break", "extended", "speed / tempo",
        "global volume", "global volume slide", "", "", "key off", "envelope position", "", "", "",
        "panning slide", "", "multi retrigger", "", "tremor", "", "", "", "extra fine pitch slide", "", ""};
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
    } else if (effect == 0x0F) {
        key = parameter < 0x20 ? "F00-1F" : "F20-FF";
        name = parameter < 0x20 ? "set speed (ticks per row)" : "set tempo (BPM)";
    } else {
        key = effect < 36 ? std::string(1, effect_letter(effect)) : "effect " + hex(effect, 2);
        if (effect < 36) name = names[effect];
    }
    supported = zot::effect_played(effect, parameter);
    if (name.empty()) name = "unknown";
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
    };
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
    const Kind& kind = volume == 0x50 ? kinds[1] : kinds[volume >> 4];
    auto& use = uses[kind.key];
    use.name = kind.name;
    use.supported = zot::volume_command_played(volume);
    ++use.cells;
}

// Whether the cell packed at `at` stores a note or instrument byte of 0 (which the loader
// keeps as none).
bool stores_zero_note_or_instrument(const std::vector<uint8_t>& packed, uint32_t at) {
    auto byte = [&](uint32_t i) { return i < packed.size() ? packed[i] : uint8_t{1}; };
    if (at >= packed.size()) return false;
    const uint8_t first = packed[at];
    if (!(first & 0x80)) return first == 0 || byte(at + 1) == 0;
    const uint32_t note_at = at + 1;
    if ((first & 1) && byte(note_at) == 0) return true;
    return (first & 2) && byte(note_at + (first & 1)) == 0;
}

const char* loop_text(uint8_t type) {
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

namespace {

// The module file as the loader sees it: reads past the end give zeros.
struct Check {
    xm::ModuleCheck module;
    std::array<uint8_t, xm::HeaderBytes> header{};
    std::array<uint16_t, xm::MaxPatterns> rows{};
};

Check check_bytes(const std::vector<uint8_t>& bytes, uint32_t card_bytes) {
    Check c;
    MemoryFile file{bytes};
    c.module = xm::check_module(file, c.header.data(), c.rows.data(), ShowHostRequestKb, card_bytes);
    return c;
}

std::string where_text(const xm::ModuleCheck& check) {
    if (check.verdict == xm::Verdict::PatternRowsUnsupported)
        return " (pattern " + std::to_string(check.Scan.Pattern) + ")";
    if (check.verdict == xm::Verdict::TooManySamples || check.verdict == xm::Verdict::InstrumentHeaderTooLong)
        return " (instrument " + std::to_string(check.Scan.Instrument) + ")";
    if (check.verdict == xm::Verdict::SamplesExceedCard)
        return " (" + std::to_string(check.Scan.SampleBytes) + " bytes)";
    if (check.verdict == xm::Verdict::RegionsTooLarge) {
        if (check.Scan.SampleBytes > 1'048'576u) return " (the samples alone pass 1 MB)";
        return " (" + std::to_string(check.Scan.PatternBytes) + " bytes of patterns as the player stores them, " +
               std::to_string(check.Scan.SampleBytes) + " of samples)";
    }
    return "";
}

std::string cut_text(const xm::Cut& cut, size_t file_size) {
    std::string part;
    const std::string index = std::to_string(cut.Index);
    switch (cut.In) {
    case xm::Part::None: return "";
    case xm::Part::ModuleHeader: part = "the module header"; break;
    case xm::Part::PatternHeader: part = "pattern " + index + "'s header"; break;
    case xm::Part::PatternData: part = "pattern " + index + "'s data"; break;
    case xm::Part::InstrumentHeader: part = "instrument " + index + "'s header"; break;
    case xm::Part::SampleHeader: part = "instrument " + index + "'s sample header"; break;
    case xm::Part::SampleData: part = "instrument " + index + "'s sample data"; break;
    }
    return "the file ends at byte " + std::to_string(file_size) + ", inside " + part + " (" +
           std::to_string(cut.Expected) + " bytes expected)";
}

// Play time of one pass through the song, in timer interrupts, as the engine counts it:
// every order position once (position jumps are not played, the song wraps to 0 at its
// end), a row lasting TicksPerRow ticks of MsPerTick interrupts, effect F changing them
// from the row it stands on, effect D ending the pattern after its row.
uint64_t song_interrupts(const std::vector<uint8_t>& bytes, const Check& c, uint64_t* rows_played = nullptr) {
    const uint8_t* h = c.header.data();
    const uint16_t song_length = xm::le16(h + xm::OffsetSongLength);
    const uint16_t channels = xm::le16(h + xm::OffsetChannels);
    const uint16_t pattern_count = xm::le16(h + xm::OffsetPatterns);
    // Where each pattern's packed data lies.
    std::vector<std::pair<uint64_t, uint16_t>> packed(pattern_count);
    uint64_t at = xm::HeaderBytes;
    for (uint16_t p = 0; p < pattern_count; ++p) {
        uint8_t ph[xm::PatternHeaderBytes] = {};
        for (unsigned i = 0; i < xm::PatternHeaderBytes; ++i) ph[i] = at + i < bytes.size() ? bytes[at + i] : 0;
        packed[p] = {at + xm::PatternHeaderBytes, xm::le16(ph + xm::PatternOffsetPackedSize)};
        at += xm::PatternHeaderBytes + packed[p].second;
    }
    unsigned ticks = h[xm::OffsetTempo];
    unsigned ms = xm::ms_per_tick(xm::clamp_bpm(xm::le16(h + xm::OffsetBpm)));
    uint64_t total = 0;
    for (uint16_t position = 0; position < song_length; ++position) {
        const uint8_t pattern = h[xm::OffsetOrders + position];
        const bool present = pattern < pattern_count;
        const uint16_t rows = present ? c.rows[pattern] : xm::AddedPatternRows;
        uint32_t cursor = 0;
        const auto byte_at = [&](uint32_t i) {
            const uint64_t a = packed[pattern].first + i;
            return a < bytes.size() ? bytes[a] : uint8_t{0};
        };
        for (uint16_t row = 0; row < rows; ++row) {
            bool pattern_break = false;
            for (uint16_t ch = 0; ch < channels && present; ++ch) {
                uint8_t cell[5];
                cursor = xm::decode_cell(byte_at, cursor, packed[pattern].second, cell);
                if (cell[3] == 0x0F && cell[4] < 0x20) ticks = cell[4];
                if (cell[3] == 0x0F && cell[4] >= 0x20) ms = 1000u / ((cell[4] * 2u) / 5u);
                if (cell[3] == 0x0D) pattern_break = true;
            }
            total += uint64_t{ticks == 0 ? 256u : ticks} * ms;
            if (rows_played) ++*rows_played;
            if (pattern_break) break;
        }
    }
    return total;
}

std::string duration_text(uint64_t interrupts) {
    // The timer runs at 1,193,182 / 1193 Hz.
    const double seconds = static_cast<double>(interrupts) * 1193.0 / 1193182.0;
    char text[32];
    const auto whole = static_cast<unsigned long long>(seconds);
    std::snprintf(text, sizeof text, "%llu:%04.1f", whole / 60, seconds - static_cast<double>(whole / 60 * 60));
    return text;
}

std::string loads_text(const xm::ModuleCheck& check, size_t file_size) {
    const uint16_t status = xm::status_of(check.verdict);
    std::string text = status == 0 ? "yes (status 0)"
                                   : "no, status " + std::to_string(status) + " (" + zot_status_text(status) + "): " +
                                         verdict_text(check.verdict) + where_text(check);
    const std::string cut = cut_text(check.Scan.FileCut, file_size);
    if (!cut.empty()) text += status == 0 ? "; " + cut + ": the player reads zeros in its place" : "; " + cut;
    return text;
}

}  // namespace

bool song_never_leaves_its_first_row(const std::vector<uint8_t>& file) {
    const Check c = check_bytes(file, 0);
    if (c.module.verdict != xm::Verdict::Ok) return false;
    if (xm::le16(c.header.data() + xm::OffsetSongLength) != 1) return false;
    uint64_t rows = 0;
    song_interrupts(file, c, &rows);
    return rows == 1;
}

xm::ModuleCheck player_check(const std::vector<uint8_t>& file, uint32_t ultrasound_card_bytes) {
    return check_bytes(file, ultrasound_card_bytes).module;
}

std::string explain_refusal(const std::vector<uint8_t>& file, uint32_t ultrasound_card_bytes) {
    const xm::ModuleCheck check = player_check(file, ultrasound_card_bytes);
    std::string text = verdict_text(check.verdict) + where_text(check);
    const std::string cut = cut_text(check.Scan.FileCut, file.size());
    if (!cut.empty()) text += "; " + cut;
    return text;
}

int describe_xm(const std::vector<uint8_t>& bytes, std::ostream& out, const XmInfoOptions& options) {
    const Check c = check_bytes(bytes, 0);
    const Check on_card = check_bytes(bytes, options.ultrasound_kb * 1024u);
    const xm::Verdict verdict = c.module.verdict;
    const uint8_t* h = c.header.data();

    auto report = [&]() {
        out << "Loads: ";
        if (on_card.module.verdict == verdict) {
            out << loads_text(c.module, bytes.size()) << (xm::status_of(verdict) == 0 ? ", on every device" : "")
                << "\n";
        } else {
            out << loads_text(c.module, bytes.size()) << " with the Sound Blaster or no sound; with an UltraSound of "
                << options.ultrasound_kb << " KB: " << loads_text(on_card.module, bytes.size()) << "\n";
        }
        return xm::status_of(verdict) == 0 ? 0 : 1;
    };

    out << "File size: " << bytes.size() << " bytes\n";
    if (xm::status_of(c.module.HeaderVerdict) == 3) return report();

    const uint16_t song_length = xm::le16(h + xm::OffsetSongLength);
    const uint16_t channels = xm::le16(h + xm::OffsetChannels);
    const uint16_t pattern_count = xm::le16(h + xm::OffsetPatterns);
    const uint16_t instrument_count = xm::le16(h + xm::OffsetInstruments);
    const uint16_t bpm = xm::le16(h + xm::OffsetBpm);
    const uint16_t played_bpm = xm::clamp_bpm(bpm);
    const bool sizes_known = xm::status_of(c.module.HeaderVerdict) != 5 && c.module.HeaderVerdict == xm::Verdict::Ok;

    out << "Title: \"" << text_field(bytes, 17, 20) << "\"\n";
    out << "Tracker: \"" << text_field(bytes, 38, 20) << "\"\n";
    out << "Channels: " << channels << "\n";
    out << "Orders: " << song_length << "\n";
    out << "Patterns: " << pattern_count;
    if (c.module.AddsPattern)
        out << " (order position " << c.module.MissingEntry << " names pattern "
            << unsigned{h[xm::OffsetOrders + c.module.MissingEntry]}
            << ", which the module lacks: such entries play an added empty pattern of 64 rows)";
    out << "\n";
    out << "Instruments: " << instrument_count << "\n";
    if (sizes_known) {
        out << "Sample bytes: " << c.module.Scan.SampleBytes;
        if (c.module.Scan.SixteenBitSamples != 0)
            out << " (" << c.module.Scan.SixteenBitSamples << " 16-bit samples, kept as 8-bit at half their size)";
        out << "\n";
    }
    out << "Speed: " << unsigned{h[xm::OffsetTempo]} << " ticks per row"
        << (h[xm::OffsetTempo] == 0 ? " (0: 256 ticks per row)" : "") << ", BPM " << bpm;
    if (played_bpm != bpm) out << " (played as " << played_bpm << ")";
    out << " (" << unsigned{xm::ms_per_tick(played_bpm)} << " ms per tick)\n";
    if (xm::status_of(verdict) == 0)
        out << "Duration: " << duration_text(song_interrupts(bytes, c)) << " (once through, as the player plays it)\n";

    if (options.patterns) {
        const uint32_t header_size = xm::le32(h + xm::OffsetHeaderSize);
        out << "\nVersion: " << hex(xm::le16(h + 58), 4) << "h\n";
        out << "Header size: " << header_size
            << (header_size == 276 ? "" : " (the player reads 276 bytes whatever this says)") << "\n";
        out << "Restart position: " << xm::le16(h + xm::OffsetRestart) << " (ignored: the song wraps to position 0)\n";
        out << "Flags: " << hex(xm::le16(h + xm::OffsetFlags), 4) << "h (ignored)\n";
        out << "Order table:";
        for (uint16_t i = 0; i < std::min<uint16_t>(song_length, 256); ++i) out << ' ' << hex(h[xm::OffsetOrders + i], 2);
        out << "\n";
    }

    std::map<std::string, EffectUse> uses;
    bool explicit_zero = false;
    MemoryFile file{bytes, xm::HeaderBytes};
    if (options.patterns && sizes_known) out << "\nPatterns\n";
    for (uint16_t p = 0; p < pattern_count && sizes_known; ++p) {
        if (file.ended()) {
            if (options.patterns) out << "  (the file ends before pattern " << p << ")\n";
            break;
        }
        uint8_t ph[xm::PatternHeaderBytes];
        file.read(ph, xm::PatternHeaderBytes);
        const uint16_t rows = xm::le16(ph + xm::PatternOffsetRows);
        const uint16_t packed_size = xm::le16(ph + xm::PatternOffsetPackedSize);
        std::vector<uint8_t> packed(packed_size);
        file.read(packed.data(), packed_size);
        if (options.patterns) {
            out << "Pattern " << p << ": " << rows << " rows, " << packed_size << " packed bytes";
            if (xm::le32(ph) != xm::PatternHeaderBytes) out << ", header length " << xm::le32(ph) << " (read as 9)";
        }
        if (!xm::rows_supported(rows)) {
            if (options.patterns) out << " (not supported)\n";
            continue;
        }
        if (options.patterns) out << ", " << xm::pattern_area_bytes(rows, channels) << " bytes unpacked\n";
        const auto byte_at = [&](uint32_t i) { return packed[i]; };
        uint32_t position = 0;
        for (uint16_t r = 0; r < rows; ++r) {
            if (options.patterns) out << "  " << hex(r, 2) << " |";
            for (uint16_t ch = 0; ch < channels; ++ch) {
                const uint32_t before = position;
                uint8_t cell[5];
                position = xm::decode_cell(byte_at, position, packed_size, cell);
                if (stores_zero_note_or_instrument(packed, before)) explicit_zero = true;
                if (options.patterns) out << ' ' << cell_text(cell) << " |";
                count_effect(uses, cell[3], cell[4]);
                count_volume(uses, cell[2]);
            }
            if (options.patterns) out << "\n";
        }
        if (!options.patterns) continue;
        if (position < packed_size) out << "  (" << packed_size - position << " packed bytes past the last cell, skipped)\n";
        if (position > packed_size) out << "  (the packed data ends early: the remaining cells are empty)\n";
    }
    if (explicit_zero && options.patterns)
        out << "Some cells store a note or instrument of 0: the player reads it as none.\n";

    if (options.patterns && sizes_known) {
        out << "\nInstruments\n";
        for (uint16_t i = 0; i < instrument_count; ++i) {
            if (file.ended()) {
                out << "  (the file ends before instrument " << i + 1 << ")\n";
                break;
            }
            const uint64_t start = file.position;
            uint8_t ih[xm::InstrumentHeaderStart];
            file.read(ih, xm::InstrumentHeaderStart);
            const uint32_t size = xm::le32(ih);
            const uint16_t samples = xm::le16(ih + xm::InstrumentOffsetSampleCount);
            const auto kind = xm::classify_instrument(size, samples);
            out << "Instrument " << i + 1 << " \"" << text_field(bytes, start + 4, 22) << "\": " << samples
                << (samples == 1 ? " sample" : " samples") << ", header size " << size;
            if (kind == xm::InstrumentKind::TooManySamples) out << " (refused: 2 or more samples)";
            if (kind == xm::InstrumentKind::HeaderTooLong) out << " (refused: header too long)";
            out << "\n";
            if (samples == 0) {
                file.skip(xm::instrument_header_rest(size));
                continue;
            }
            // Trackers' layout for any number of samples: the rest of the instrument
            // header, every sample header, then every sample's data.
            file.position = start + std::max<uint32_t>(size, xm::InstrumentHeaderStart);
            uint64_t data_bytes = 0;
            for (uint16_t s = 0; s < samples && !file.ended(); ++s) {
                uint8_t sh[xm::SampleHeaderBytes];
                const uint64_t at = file.position;
                file.read(sh, xm::SampleHeaderBytes);
                const uint32_t length = xm::le32(sh);
                const uint32_t loop_start = xm::le32(sh + 4);
                const uint32_t loop_length = xm::le32(sh + 8);
                data_bytes += length;
                out << "  Sample " << s + 1 << " \"" << text_field(bytes, at + 18, 22) << "\": " << length << " bytes, "
                    << (xm::is_16bit(sh[14]) ? "16-bit" : "8-bit") << ", loop " << loop_text(sh[14]) << ", start "
                    << loop_start << ", end " << loop_start + loop_length << ", volume " << unsigned{sh[12]} << " ("
                    << unsigned{xm::sample_volume(sh[12])} << ")"
                    << ", finetune " << int{static_cast<int8_t>(sh[13])} << ", panning " << unsigned{sh[15]}
                    << ", relative note " << int{static_cast<int8_t>(sh[16])} << "\n";
                if (xm::is_16bit(sh[14]))
                    out << "    16-bit data: kept as 8-bit (each word's high byte), length and loop halved\n";
            }
            file.skip(static_cast<uint32_t>(std::min<uint64_t>(data_bytes, UINT32_MAX)));
        }
        out << "Envelopes, automatic vibrato, fadeout and the note-to-sample map are not used by the player.\n";
        out << "\nPattern area: " << c.module.Scan.PatternBytes << " bytes; sample area: " << c.module.Scan.SampleBytes
            << " bytes\n";
        out << "Module block with a host request of " << ShowHostRequestKb
            << " KB: " << zot::module_block_kb(c.module.Scan.PatternBytes, ShowHostRequestKb) << " KB\n";
    }

    if (sizes_known) {
        out << "Effects used:";
        if (uses.empty()) out << " none";
        out << "\n";
        for (const auto& [key, use] : uses)
            out << "  " << key << " " << use.name << ": " << use.cells << (use.cells == 1 ? " cell" : " cells")
                << (use.supported ? "" : " (ignored by the player)") << "\n";
    }
    return report();
}

int run_xm_info(const std::string& path, std::ostream& out, std::ostream& err, const XmInfoOptions& options) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        err << "kadmo xm-info: cannot open " << path << "\n";
        return 2;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        err << "kadmo xm-info: cannot read " << path << "\n";
        return 2;
    }
    out << "File: " << path << "\n";
    return describe_xm(bytes, out, options);
}

}  // namespace frontend
