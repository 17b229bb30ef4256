// The XM loader: the module header, the order table, the patterns unpacked into 5-byte
// PatternCells, the instruments with their single sample, and the delta decoding of the
// sample data. The layout knowledge (field offsets, the checks that decide whether the
// player can play a module, the cell packing) lives in the inline part of this header,
// so that tools which describe a module reach the same verdicts as the loader.
#pragma once

#include <stdint.h>

#include "player/player_state.h"

namespace zot {

namespace xm {

inline constexpr uint16_t HeaderBytes = 336;  // 60 bytes, then a 276-byte header
inline constexpr uint16_t OffsetMarker = 37;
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
inline constexpr uint16_t InstrumentOffsetSampleCount = 27;
inline constexpr uint16_t SampleHeaderBytes = 40;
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

// The tick length in 1000-Hz interrupts for a tempo in BPM, with the two 8-bit quotients
// of the original arithmetic (remainders dropped). Valid for MinBpm..MaxBpm.
constexpr uint8_t ms_per_tick(uint16_t bpm) {
    const uint8_t q = static_cast<uint8_t>(bpm * 2u / 5u);
    return static_cast<uint8_t>(1000u / q);
}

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
    BpmOutOfRange,
    OrderNamesMissingPattern,
    PatternRowsUnsupported,
    RegionsTooLarge,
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
    const uint16_t song_length = le16(h + OffsetSongLength);
    const uint16_t patterns = le16(h + OffsetPatterns);
    const uint16_t instruments = le16(h + OffsetInstruments);
    const uint16_t channels = le16(h + OffsetChannels);
    if (song_length == 0) return Verdict::ZeroSongLength;
    if (patterns == 0) return Verdict::ZeroPatterns;
    if (instruments == 0) return Verdict::ZeroInstruments;
    if (channels == 0) return Verdict::ZeroChannels;
    if (channels > MaxChannels) return Verdict::TooManyChannels;
    if (patterns > MaxPatterns) return Verdict::TooManyPatterns;
    if (instruments > MaxInstruments) return Verdict::TooManyInstruments;
    if (song_length > MaxSongLength) return Verdict::SongTooLong;
    const uint16_t bpm = le16(h + OffsetBpm);
    if (bpm < MinBpm || bpm > MaxBpm) return Verdict::BpmOutOfRange;
    for (uint16_t i = 0; i < song_length; ++i)
        if (h[OffsetOrders + i] >= patterns) return Verdict::OrderNamesMissingPattern;
    return Verdict::Ok;
}

// Row counts the player can hold: the row counter and PatternRows are 8 bits, so 256 rows
// (stored with a low byte of 0) and anything above cannot be played as written.
constexpr bool rows_supported(uint16_t rows) { return rows >= 1 && rows <= 255; }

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

// The sizing scan: reads every pattern header after the module header (file positioned
// at offset 336), stores the row counts, and skips the packed data; then walks the
// instrument and sample headers, seeking over the data, to total the sample bytes that
// the instrument loader will store. The walk stops at the first instrument the loader
// refuses (it reports that itself, after the patterns) and once the samples alone pass
// 1 MB. File needs `uint16_t read(uint8_t* buffer, uint16_t count)` that leaves zeros
// where the file ended, and `void skip(uint32_t count)` (forward from the current
// position, count below 2^31).
struct ScanResult {
    Verdict verdict = Verdict::Ok;
    uint32_t PatternBytes = 0;  // P
    uint32_t SampleBytes = 0;   // S, as far as the walk went
    uint16_t Pattern = 0;       // the pattern refused for its row count
};

template <class File>
ScanResult scan_module(File& file, uint16_t pattern_count, uint16_t channel_count, uint16_t instrument_count,
                       uint8_t* pattern_rows) {
    ScanResult result;
    uint8_t header[PatternHeaderBytes > SampleHeaderBytes ? PatternHeaderBytes : SampleHeaderBytes];
    for (uint16_t p = 0; p < pattern_count; ++p) {
        file.read(header, PatternHeaderBytes);
        const uint16_t rows = le16(header + PatternOffsetRows);
        pattern_rows[p] = static_cast<uint8_t>(rows);
        if (!rows_supported(rows) && result.verdict == Verdict::Ok) {
            result.verdict = Verdict::PatternRowsUnsupported;
            result.Pattern = p;
        }
        result.PatternBytes += uint32_t{static_cast<uint8_t>(rows)} * static_cast<uint8_t>(channel_count) * 5u;
        file.skip(le16(header + PatternOffsetPackedSize));
    }
    if (result.verdict != Verdict::Ok) return result;

    for (uint16_t i = 0; i < instrument_count; ++i) {
        file.read(header, InstrumentHeaderStart);
        const InstrumentKind kind = classify_instrument(le32(header), le16(header + InstrumentOffsetSampleCount));
        if (kind == InstrumentKind::TooManySamples || kind == InstrumentKind::HeaderTooLong) break;
        file.skip(instrument_header_rest(le32(header)));
        if (kind == InstrumentKind::NoSample) continue;
        file.read(header, SampleHeaderBytes);
        const uint32_t length = le32(header);
        if (length > 1'048'576u - result.SampleBytes) {
            result.SampleBytes = 1'048'577u;  // more than the region below 1 MB can hold
            break;
        }
        result.SampleBytes += length;
        file.skip(length);
    }
    return result;
}

}  // namespace xm

// The loader's steps inside ZOT_init, reading the open module file (player.ModuleHandle).
// Reads 336 bytes and fills the SongHeader and OrderTable: status 0, 3, 5 or 12.
uint16_t xm_read_header();
// Pattern sizing scan and instrument walk: PatternRows, the pattern bytes P and the
// sample bytes S; status 0 or 12 (a pattern of 0 or more than 255 rows).
uint16_t xm_sizing_scan(uint32_t& pattern_bytes, uint32_t& sample_bytes);
// Unpacks every pattern through the scratch area: PatternStart, SampleBase.
void xm_unpack_patterns();
// Reads every instrument and its sample: InstrumentTables, the sample area, SampleBytes;
// status 0, 9 or 10. Leaves the file open.
uint16_t xm_load_instruments();
// Turns the stored differences of every sample into sample values, in place.
void xm_decode_samples();

}  // namespace zot
