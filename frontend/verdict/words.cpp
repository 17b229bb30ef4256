#include "frontend/verdict/words.h"

#include <cstdio>

namespace frontend {

namespace xm = zot::xm;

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

std::string refusal_text(const xm::ModuleCheck& check, size_t file_size) {
    std::string text = verdict_text(check.verdict) + where_text(check);
    const std::string cut = cut_text(check.Scan.FileCut, file_size);
    if (!cut.empty()) text += "; " + cut;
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

std::string hex_port(uint16_t port) {
    char text[8];
    std::snprintf(text, sizeof text, "%X", port);
    return text;
}

}  // namespace frontend
