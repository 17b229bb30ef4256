/*
 * Turns status numbers and check results into the English phrases shown to the user. The functions
 * keep no state: small ones name the reason, the place and the point where a short file ends, and
 * refusal_text and loads_text join them into a sentence. An empty string from a small one means
 * there is nothing to say, and the joining code relies on that to leave out separators. The last
 * functions write numbers, tempo changes and ports.
 */
#include "frontend/verdict/words.h"

#include <cstdio>

namespace frontend {

namespace xm = zot::xm;

// These texts are also compared with the start of the verdict texts, so rewording one here can
// make loads_text say the same thing twice.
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
    case 8: return "the XMS driver refuses to lock the module block or to open the A20 line to it";
    case 9: return "an instrument has 2 or more samples";
    case 10: return "an instrument header is too long";
    case 11: return "the selected sound device is not found";
    case 12: return "the module is outside the supported limits";
    default: return "unknown status";
    }
}

bool begins_with_status_text(uint16_t status, const std::string& reason) {
    // rfind with position 0 tries a match at the very start alone, which makes this a prefix test:
    // "not an XM file" matches "not an XM file: byte 37 is not 1Ah".
    return reason.rfind(zot_status_text(status), 0) == 0;
}

const char* verdict_text(xm::Verdict v) {
    // There is no default case, so a compiler that warns about unhandled enumerators will point
    // out a new verdict without words; the "?" below covers a value outside the enumeration.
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
        return "patterns and samples need more than the 899,072 bytes the player has for them";
    case xm::Verdict::SamplesExceedCard: return "the samples need more memory than the UltraSound has";
    case xm::Verdict::TooManySamples: return "an instrument has 2 or more samples";
    case xm::Verdict::InstrumentHeaderTooLong: return "an instrument header is too long (its size minus 29 is 1024 or more)";
    }
    return "?";
}

// The results start with a space so that they can be put straight after the reason. Each verdict
// reads the scan field that belongs to it; a verdict not listed gives an empty string.
std::string where_text(const xm::ModuleCheck& check) {
    if (check.verdict == xm::Verdict::PatternRowsUnsupported)
        return " (pattern " + std::to_string(check.Scan.Pattern) + ")";
    if (check.verdict == xm::Verdict::TooManySamples || check.verdict == xm::Verdict::InstrumentHeaderTooLong)
        return " (instrument " + std::to_string(check.Scan.Instrument) + ")";
    if (check.verdict == xm::Verdict::SamplesExceedCard)
        return " (" + number_text(check.Scan.SampleBytes) + " bytes)";
    if (check.verdict == xm::Verdict::RegionsTooLarge) {
        // Above 1,048,576 bytes of samples the exact figures are left out; at exactly that number
        // they are still given.
        if (check.Scan.SampleBytes > 1'048'576u) return " (the samples alone pass 1 MB)";
        return " (" + number_text(check.Scan.PatternBytes) + " bytes of patterns as the player stores them, " +
               number_text(check.Scan.SampleBytes) + " of samples)";
    }
    return "";
}

std::string cut_text(const xm::Cut& cut, size_t file_size) {
    std::string part;
    const std::string index = std::to_string(cut.Index);
    switch (cut.In) {
    // Returning empty for an uncut file is the signal refusal_text and loads_text test before
    // adding their punctuation.
    case xm::Part::None: return "";
    case xm::Part::ModuleHeader: part = "the module header"; break;
    case xm::Part::PatternHeader: part = "pattern " + index + "'s header"; break;
    case xm::Part::PatternData: part = "pattern " + index + "'s data"; break;
    case xm::Part::InstrumentHeader: part = "instrument " + index + "'s header"; break;
    case xm::Part::SampleHeader: part = "instrument " + index + "'s sample header"; break;
    case xm::Part::SampleData: part = "instrument " + index + "'s sample data"; break;
    }
    return "the file ends at byte " + number_text(file_size) + ", inside " + part + " (" +
           number_text(cut.Expected) + " bytes expected)";
}

// The reason comes first here and the cut last, unlike loads_text, which can put the cut first.
// The verdict is not tested, so an accepted module would read "the player can load it".
std::string refusal_text(const xm::ModuleCheck& check, size_t file_size) {
    std::string text = verdict_text(check.verdict) + where_text(check);
    const std::string cut = cut_text(check.Scan.FileCut, file_size);
    if (!cut.empty()) text += "; " + cut;
    return text;
}

std::string loads_text(const xm::ModuleCheck& check, size_t file_size) {
    const uint16_t status = xm::status_of(check.verdict);
    const std::string cut = cut_text(check.Scan.FileCut, file_size);
    // A file that ends early can still load, because missing bytes are read as zeros; the answer
    // stays "yes" and the cut is added as a notice.
    if (status == 0) return cut.empty() ? "yes (status 0)" : "yes (status 0); " + cut + ": the player reads zeros in its place";
    // The status's meaning once: the reason says it when it begins with it.
    const std::string reason = verdict_text(check.verdict);
    // With status 9 and the reason "an instrument has 2 or more samples" this gives "status 9: an
    // instrument has 2 or more samples"; a reason that starts differently gets the status's
    // meaning in brackets before it.
    const std::string said = begins_with_status_text(status, reason)
                                 ? "status " + std::to_string(status) + ": " + reason
                                 : "status " + std::to_string(status) + " (" + zot_status_text(status) + "): " + reason;
    // The cause first: a file that ends early, where the player reads zeros, then what
    // the loader made of them (a not-XM file is that before it is short).
    const bool not_xm = check.verdict == xm::Verdict::BadId || check.verdict == xm::Verdict::BadMarker;
    if (!cut.empty() && !not_xm) return "no: " + cut + ", and the player reads zeros in its place: " + said + where_text(check);
    return "no, " + said + where_text(check) + (cut.empty() ? "" : "; " + cut);
}

std::string number_text(uint64_t value) {
    std::string digits = std::to_string(value);
    // Working from the right keeps the positions still to come valid, as an insertion shifts only
    // what follows it. For 1048576 the commas go in at 4 and then 1, giving "1,048,576"; for
    // 962560 one goes in at 3 and the loop ends at 0, so no comma leads. `at` is signed because a
    // number under three digits starts below 0.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
    return digits;
}

std::string tempo_heard_text(uint16_t bpm) {
    // Returns before the division below, which has no meaning for a BPM of 0.
    if (bpm == 0) return "";
    // The tracker's tick is 2500 / BPM ms; the player's is whole: 1000 / (2 BPM / 5), both
    // divisions truncated.
    const double exact = 2500.0 / bpm;
    const unsigned played = xm::ms_per_tick(bpm);
    // BPM 125 has a tick of exactly 20 ms in both, so nothing is said.
    if (played == 0 || static_cast<double>(played) == exact) return "";
    // A tick shorter than the exact one is positive and means fast. BPM 140: (17.86 - 17) / 17.86
    // is 4.8 % fast. BPM 32: 1000 / 12 gives 83 ms for 78.13, which is 6.2 % slow. The sign is
    // dropped from the printed number because the word carries it.
    const double change = (exact - played) / exact * 100.0;
    char text[96];
    std::snprintf(text, sizeof text, "plays %.1f %% %s (ticks of %u ms for %.2f)", change < 0 ? -change : change,
                  change > 0 ? "fast" : "slow", played, exact);
    return text;
}

// Gives capital digits with no prefix or padding, so 0x240 becomes "240"; a 16-bit port needs at
// most four digits, which the buffer holds with room to spare.
std::string hex_port(uint16_t port) {
    char text[8];
    std::snprintf(text, sizeof text, "%X", port);
    return text;
}

}  // namespace frontend
