// The XM format as the player reads it: the module header's fields and offsets, the
// checks that decide whether the player can play a module (and the status it gives),
// the pattern cell packing, the instrument and sample headers, and the sizing scan that
// tells how large the module block must be. Constants, plain structs and pure functions
// only, with no state of the player: the loader and the tools that describe a module
// use the same knowledge and reach the same verdicts.
#pragma once

#include <stdint.h>

#include "player/module_block.h"

namespace zot {

namespace xm {

inline constexpr uint16_t HeaderBytes = 336;  // 60 bytes, then a 276-byte header
inline constexpr uint16_t OffsetName = 17;
inline constexpr uint16_t NameBytes = 20;
inline constexpr uint16_t OffsetMarker = 37;
inline constexpr uint16_t OffsetTracker = 38;
inline constexpr uint16_t TrackerBytes = 20;
inline constexpr uint16_t OffsetVersion = 58;
inline constexpr uint16_t OffsetHeaderSize = 60;
inline constexpr uint16_t OffsetSongLength = 64;
inline constexpr uint16_t OffsetRestart = 66;
inline constexpr uint16_t OffsetChannels = 68;
inline constexpr uint16_t OffsetPatterns = 70;
inline constexpr uint16_t OffsetInstruments = 72;
inline constexpr uint16_t OffsetFlags = 74;
inline constexpr uint16_t OffsetTempo = 76;
inline constexpr uint16_t OffsetBpm = 78;
inline constexpr uint16_t OffsetOrders = 80;
inline constexpr uint8_t Marker = 0x1A;
inline constexpr char IdText[17] = "Extended Module:";

inline constexpr uint16_t PatternHeaderBytes = 9;
inline constexpr uint16_t PatternOffsetRows = 5;
inline constexpr uint16_t PatternOffsetPackedSize = 7;

inline constexpr uint16_t InstrumentHeaderStart = 29;  // size, name, type, sample count
inline constexpr uint16_t InstrumentOffsetName = 4;
inline constexpr uint16_t InstrumentNameBytes = 22;
inline constexpr uint16_t InstrumentOffsetSampleCount = 27;
inline constexpr uint16_t SampleHeaderBytes = 40;
inline constexpr uint16_t SampleOffsetName = 18;
inline constexpr uint16_t SampleNameBytes = 22;
inline constexpr uint16_t MaxInstrumentHeaderRest = 1024;  // what fits the read buffer
inline constexpr uint16_t ReadChunk = 1024;

inline constexpr uint16_t MaxChannels = 32;
inline constexpr uint16_t MaxPatterns = 256;
inline constexpr uint16_t MaxInstruments = 256;
inline constexpr uint16_t MaxSongLength = 256;
inline constexpr uint16_t MinBpm = 10;   // below, 2 * BPM / 5 is under 4 and 1000 / q over 255
inline constexpr uint16_t MaxBpm = 639;  // above, 2 * BPM / 5 no longer fits 8 bits

constexpr uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
constexpr uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The module header's numbers, as the player takes them.
struct Header {
    uint32_t HeaderSize = 0;  // the player reads 276 bytes whatever this says
    uint16_t SongLength = 0;
    uint16_t Restart = 0;     // not used: the song wraps to position 0
    uint16_t Channels = 0;
    uint16_t Patterns = 0;
    uint16_t Instruments = 0;
    uint16_t Flags = 0;       // not used
    uint8_t TicksPerRow = 0;  // the tempo field's low byte (0 stands for 256)
    uint16_t Bpm = 0;
};

constexpr Header read_header(const uint8_t* h) {
    Header header;
    header.HeaderSize = le32(h + OffsetHeaderSize);
    header.SongLength = le16(h + OffsetSongLength);
    header.Restart = le16(h + OffsetRestart);
    header.Channels = le16(h + OffsetChannels);
    header.Patterns = le16(h + OffsetPatterns);
    header.Instruments = le16(h + OffsetInstruments);
    header.Flags = le16(h + OffsetFlags);
    header.TicksPerRow = h[OffsetTempo];
    header.Bpm = le16(h + OffsetBpm);
    return header;
}

// A sample header's numbers (the first 17 of its 40 bytes; the name follows).
struct SampleHeader {
    uint32_t Length = 0;      // bytes in the file
    uint32_t LoopStart = 0;
    uint32_t LoopLength = 0;
    uint8_t Volume = 0;       // 0..64
    int8_t Finetune = 0;
    uint8_t Type = 0;         // bits 0-1 the loop, bit 4 16-bit data
    uint8_t Panning = 0;
    int8_t RelativeNote = 0;
};

constexpr SampleHeader read_sample_header(const uint8_t* s) {
    SampleHeader sample;
    sample.Length = le32(s);
    sample.LoopStart = le32(s + 4);
    sample.LoopLength = le32(s + 8);
    sample.Volume = s[12];
    sample.Finetune = static_cast<int8_t>(s[13]);
    sample.Type = s[14];
    sample.Panning = s[15];
    sample.RelativeNote = static_cast<int8_t>(s[16]);
    return sample;
}

// The tick length in 1000-Hz interrupts for a tempo in BPM, with the two 8-bit quotients
// of the original arithmetic (remainders dropped). Valid for MinBpm..MaxBpm.
constexpr uint8_t ms_per_tick(uint16_t bpm) {
    const uint8_t q = static_cast<uint8_t>(bpm * 2u / 5u);
    return static_cast<uint8_t>(1000u / q);
}

// The tempo the player plays a header BPM at: values whose quotients would overflow the
// 8-bit arithmetic are taken to the nearest end of the range.
constexpr uint16_t clamp_bpm(uint16_t bpm) { return bpm < MinBpm ? MinBpm : bpm > MaxBpm ? MaxBpm : bpm; }

// What the loader makes of a module: Ok, or the first reason it refuses it.
enum class Verdict : uint8_t {
    Ok,
    BadId,                     // status 3
    BadMarker,                 // status 3
    ZeroSongLength,            // status 5
    ZeroPatterns,              // status 5
    ZeroInstruments,           // status 5
    ZeroChannels,              // status 5
    TooManyChannels,           // status 12 from here on
    TooManyPatterns,
    TooManyInstruments,
    SongTooLong,
    PatternRowsUnsupported,
    RegionsTooLarge,
    SamplesExceedCard,
    TooManySamples,            // status 9
    InstrumentHeaderTooLong,   // status 10
};

constexpr uint16_t status_of(Verdict v) {
    switch (v) {
    case Verdict::Ok: return 0;
    case Verdict::BadId:
    case Verdict::BadMarker: return 3;
    case Verdict::ZeroSongLength:
    case Verdict::ZeroPatterns:
    case Verdict::ZeroInstruments:
    case Verdict::ZeroChannels: return 5;
    case Verdict::TooManySamples: return 9;
    case Verdict::InstrumentHeaderTooLong: return 10;
    default: return 12;
    }
}

// The checks on the 336 header bytes, in the loader's order: ID text and marker, the
// four counts, then the limits of what the player's tables and counters can hold.
constexpr Verdict check_header(const uint8_t* h) {
    for (int i = 0; i < 16; ++i)
        if (h[i] != static_cast<uint8_t>(IdText[i])) return Verdict::BadId;
    if (h[OffsetMarker] != Marker) return Verdict::BadMarker;
    const Header header = read_header(h);
    if (header.SongLength == 0) return Verdict::ZeroSongLength;
    if (header.Patterns == 0) return Verdict::ZeroPatterns;
    if (header.Instruments == 0) return Verdict::ZeroInstruments;
    if (header.Channels == 0) return Verdict::ZeroChannels;
    if (header.Channels > MaxChannels) return Verdict::TooManyChannels;
    if (header.Patterns > MaxPatterns) return Verdict::TooManyPatterns;
    if (header.Instruments > MaxInstruments) return Verdict::TooManyInstruments;
    if (header.SongLength > MaxSongLength) return Verdict::SongTooLong;
    return Verdict::Ok;
}

// Order entries that name a pattern the module does not have play an empty pattern of
// this many rows, which the loader adds after the last one.
inline constexpr uint16_t AddedPatternRows = 64;

// The first order position (below the song length) whose entry names a pattern not below
// the pattern count, or song_length when every entry names one of the module's patterns.
constexpr uint16_t first_missing_pattern_entry(const uint8_t* orders, uint16_t song_length, uint16_t patterns) {
    for (uint16_t i = 0; i < song_length; ++i)
        if (orders[i] >= patterns) return i;
    return song_length;
}

// Row counts the player can hold: 1 to 256, the most the format's trackers write.
constexpr bool rows_supported(uint16_t rows) { return rows >= 1 && rows <= 256; }

// Bytes a pattern of `rows` rows takes in the pattern area (pattern arithmetic uses the
// channel count's low 8 bits).
constexpr uint32_t pattern_area_bytes(uint16_t rows, uint16_t channel_count) {
    return uint32_t{rows} * static_cast<uint8_t>(channel_count) * 5u;
}

// Sample type bit 4: the data is 16-bit words. The loader keeps each word's high byte,
// so such a sample takes half its file length in the sample area.
inline constexpr uint8_t Sample16Bit = 0x10;
constexpr bool is_16bit(uint8_t type) { return (type & Sample16Bit) != 0; }
constexpr uint32_t stored_sample_bytes(uint32_t file_length, uint8_t type) {
    return is_16bit(type) ? file_length / 2 : file_length;
}

// What the instrument loader does with an instrument header.
enum class InstrumentKind : uint8_t { NoSample, OneSample, TooManySamples, HeaderTooLong };

// Bytes to skip or read after the first 29 of an instrument header (16-bit arithmetic,
// as the loader's registers do it).
constexpr uint16_t instrument_header_rest(uint32_t header_size) {
    return static_cast<uint16_t>(static_cast<uint16_t>(header_size) - InstrumentHeaderStart);
}

constexpr InstrumentKind classify_instrument(uint32_t header_size, uint16_t sample_count) {
    if (sample_count >= 2) return InstrumentKind::TooManySamples;
    if (sample_count == 0) return InstrumentKind::NoSample;
    if (instrument_header_rest(header_size) >= MaxInstrumentHeaderRest) return InstrumentKind::HeaderTooLong;
    return InstrumentKind::OneSample;
}

// SampleVolume in the player's scale: the XM volume, at most 63, times 4.
constexpr uint8_t sample_volume(uint8_t xm_volume) {
    return static_cast<uint8_t>((xm_volume > 63 ? 63 : xm_volume) * 4);
}

// Decodes one cell at `position` of a pattern's packed data of `packed_size` bytes into
// the 5 PatternCell bytes; returns the position after it. byte_at(i) gives packed byte i.
//
// Bit 7 of the first byte clear: the cell is stored whole (note, instrument, volume,
// effect, parameter). Set: a presence mask for the same five fields in that order, bits
// 0-4. A missing field is 0xFF for note, instrument and volume and 0 for the effect.
//
// A note or instrument of 0 stored in the file means "none" in XM (trackers store whole
// cells with zeros in them); it is kept as 0xFF, the player's empty value, so that it
// does not act as a note or instrument number. The packed data is never read past its
// size: cells after its end are empty, and a field cut off by the end reads as 0.
template <class ByteAt>
uint32_t decode_cell(const ByteAt& byte_at, uint32_t position, uint32_t packed_size, uint8_t* cell) {
    cell[0] = 0xFF;
    cell[1] = 0xFF;
    cell[2] = 0xFF;
    cell[3] = 0;
    cell[4] = 0;
    if (position >= packed_size) return position;
    auto next = [&]() -> uint8_t { return position < packed_size ? byte_at(position++) : 0; };
    const uint8_t first = next();
    if (first & 0x80) {
        for (int field = 0; field < 5; ++field)
            if (first & (1u << field)) cell[field] = next();
    } else {
        cell[0] = first;
        for (int field = 1; field < 5; ++field) cell[field] = next();
    }
    if (cell[0] == 0) cell[0] = 0xFF;
    if (cell[1] == 0) cell[1] = 0xFF;
    return position;
}

// Where a file that ends early ends, as the sizing scan meets it: the first part of the
// module whose bytes are not all there. The loader reads zeros in their place; tools
// that know the file's size use this to explain the verdict.
enum class Part : uint8_t { None, ModuleHeader, PatternHeader, PatternData, InstrumentHeader, SampleHeader, SampleData };
struct Cut {
    Part In = Part::None;
    uint16_t Index = 0;     // pattern number, or instrument number from 1
    uint32_t Expected = 0;  // the bytes that part should have
};

// The sizing scan: reads every pattern header after the module header (file positioned
// at offset 336), stores the row counts, and skips the packed data; then walks the
// instrument and sample headers, seeking over the data, to total the sample bytes that
// the instrument loader will store and to find the first instrument it will refuse. The
// walk stops there and once the samples alone pass 1 MB. An empty pattern of
// AddedPatternRows rows is counted after the last when `add_pattern` is set.
//
// File needs `uint16_t read(uint8_t* buffer, uint16_t count)` that leaves zeros where the
// file ended, `void skip(uint32_t count)` (forward from the current position, count below
// 2^31) and `bool ended()`, whether a read or skip has gone past the file's end (a file
// that cannot tell answers false).
struct ScanResult {
    Verdict verdict = Verdict::Ok;
    uint32_t PatternBytes = 0;  // P, with the added pattern
    uint32_t SampleBytes = 0;   // S, as far as the walk went
    uint16_t Pattern = 0;       // the pattern refused for its row count
    Verdict InstrumentVerdict = Verdict::Ok;  // what the instrument loader will return
    uint16_t Instrument = 0;                  // the instrument it refuses, from 1
    uint16_t SixteenBitSamples = 0;
    Cut FileCut;
};

template <class File>
ScanResult scan_module(File& file, uint16_t pattern_count, uint16_t channel_count, uint16_t instrument_count,
                       bool add_pattern, uint16_t* pattern_rows) {
    ScanResult result;
    const auto step_done = [&](Part part, uint16_t index, uint32_t expected) {
        if (result.FileCut.In == Part::None && file.ended()) result.FileCut = Cut{part, index, expected};
    };
    uint8_t header[PatternHeaderBytes > SampleHeaderBytes ? PatternHeaderBytes : SampleHeaderBytes];
    for (uint16_t p = 0; p < pattern_count; ++p) {
        file.read(header, PatternHeaderBytes);
        step_done(Part::PatternHeader, p, PatternHeaderBytes);
        const uint16_t rows = le16(header + PatternOffsetRows);
        pattern_rows[p] = rows;
        if (!rows_supported(rows) && result.verdict == Verdict::Ok) {
            result.verdict = Verdict::PatternRowsUnsupported;
            result.Pattern = p;
        }
        result.PatternBytes += pattern_area_bytes(rows, channel_count);
        const uint16_t packed_size = le16(header + PatternOffsetPackedSize);
        file.skip(packed_size);
        step_done(Part::PatternData, p, packed_size);
    }
    if (add_pattern && pattern_count < MaxPatterns) {
        pattern_rows[pattern_count] = AddedPatternRows;
        result.PatternBytes += pattern_area_bytes(AddedPatternRows, channel_count);
    }
    if (result.verdict != Verdict::Ok) return result;

    for (uint16_t i = 0; i < instrument_count; ++i) {
        const uint16_t number = static_cast<uint16_t>(i + 1);
        file.read(header, InstrumentHeaderStart);
        step_done(Part::InstrumentHeader, number, InstrumentHeaderStart);
        const InstrumentKind kind = classify_instrument(le32(header), le16(header + InstrumentOffsetSampleCount));
        if (kind == InstrumentKind::TooManySamples || kind == InstrumentKind::HeaderTooLong) {
            result.InstrumentVerdict =
                kind == InstrumentKind::TooManySamples ? Verdict::TooManySamples : Verdict::InstrumentHeaderTooLong;
            result.Instrument = number;
            break;
        }
        const uint16_t rest = instrument_header_rest(le32(header));
        file.skip(rest);
        step_done(Part::InstrumentHeader, number, uint32_t{InstrumentHeaderStart} + rest);
        if (kind == InstrumentKind::NoSample) continue;
        file.read(header, SampleHeaderBytes);
        step_done(Part::SampleHeader, number, SampleHeaderBytes);
        const SampleHeader sample = read_sample_header(header);
        const uint32_t length = sample.Length;
        const uint32_t stored = stored_sample_bytes(length, sample.Type);
        if (is_16bit(sample.Type)) ++result.SixteenBitSamples;
        if (stored > 1'048'576u - result.SampleBytes) {
            result.SampleBytes = 1'048'577u;  // more than the region below 1 MB can hold
            break;
        }
        result.SampleBytes += stored;
        file.skip(length);
        step_done(Part::SampleData, number, length);
    }
    return result;
}

// The decisions ZOT_init takes after the sizing scan, before anything is reserved: the
// scan's own verdict, then whether patterns and samples end below the host area and
// inside the block for the host's request, then, for the UltraSound (card_bytes not 0),
// whether the samples fit in the card's memory.
constexpr Verdict sizing_verdict(const ScanResult& scan, uint32_t host_request_kb, uint32_t card_bytes) {
    if (scan.verdict != Verdict::Ok) return scan.verdict;
    if (!module_regions_fit(scan.PatternBytes, scan.SampleBytes, module_block_kb(scan.PatternBytes, host_request_kb)))
        return Verdict::RegionsTooLarge;
    if (card_bytes != 0 && scan.SampleBytes > card_bytes) return Verdict::SamplesExceedCard;
    return Verdict::Ok;
}

// Everything ZOT_init decides about a module from its file, in ZOT_init's order: the
// header (status 3, 5, 12), the sizing scan and the block (12), the instruments (9, 10).
// `header` receives the 336 header bytes, `pattern_rows` the row counts (256 entries).
struct ModuleCheck {
    Verdict verdict = Verdict::Ok;
    Verdict HeaderVerdict = Verdict::Ok;
    bool AddsPattern = false;  // an order entry names a missing pattern
    uint16_t MissingEntry = 0; // the first such order position
    ScanResult Scan;
};

template <class File>
ModuleCheck check_module(File& file, uint8_t* header, uint16_t* pattern_rows, uint32_t host_request_kb,
                         uint32_t card_bytes) {
    ModuleCheck check;
    file.read(header, HeaderBytes);
    if (file.ended()) check.Scan.FileCut = Cut{Part::ModuleHeader, 0, HeaderBytes};
    check.verdict = check.HeaderVerdict = check_header(header);
    if (check.verdict != Verdict::Ok) return check;
    const Header fields = read_header(header);
    check.MissingEntry = first_missing_pattern_entry(header + OffsetOrders, fields.SongLength, fields.Patterns);
    check.AddsPattern = check.MissingEntry < fields.SongLength;
    const Cut header_cut = check.Scan.FileCut;
    check.Scan = scan_module(file, fields.Patterns, fields.Channels, fields.Instruments, check.AddsPattern, pattern_rows);
    if (header_cut.In != Part::None) check.Scan.FileCut = header_cut;
    check.verdict = sizing_verdict(check.Scan, host_request_kb, card_bytes);
    if (check.verdict == Verdict::Ok) check.verdict = check.Scan.InstrumentVerdict;
    return check;
}

}  // namespace xm

}  // namespace zot
