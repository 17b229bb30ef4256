// Builds XM modules in memory or on disk: the module header and order table, patterns
// packed as trackers pack them (a presence mask byte before the fields that are set, or
// the whole 5-byte cell when all five are), and instruments with any number of samples,
// 8- or 16-bit, with their data stored as differences. Every header field can be set, and
// the raw packed data of a pattern replaced, so that damaged or unusual files can be
// built as well as ordinary ones.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tools {

// One pattern cell with XM meanings: 0 in note, instrument and volume means none.
struct XmCell {
    uint8_t note = 0;        // 1..96 (C-0 = 1), 97 key off
    uint8_t instrument = 0;  // from 1
    uint8_t volume = 0;      // volume-column byte (0x10..0x50 a volume)
    uint8_t effect = 0;
    uint8_t parameter = 0;
    bool operator==(const XmCell&) const = default;
};

inline constexpr uint8_t XmKeyOff = 97;
// Note number of a note name's semitone (0 = C) in an octave (0..7).
constexpr uint8_t xm_note(int semitone, int octave) { return static_cast<uint8_t>(octave * 12 + semitone + 1); }

struct XmPattern {
    XmPattern() = default;
    XmPattern(uint16_t row_count, uint16_t channel_count)
        : rows(row_count), channels(channel_count), cells(size_t{row_count} * channel_count) {}

    uint16_t rows = 64;
    uint16_t channels = 0;      // cells per row in `cells`
    std::vector<XmCell> cells;  // row by row, channel 0 first
    // Written instead of the packed cells when set (any bytes, any length).
    std::optional<std::vector<uint8_t>> packed;
    uint8_t packing_type = 0;
    uint32_t header_length = 9;

    XmCell& at(uint16_t row, uint16_t channel) { return cells.at(size_t{row} * channels + channel); }
    const XmCell& at(uint16_t row, uint16_t channel) const { return cells.at(size_t{row} * channels + channel); }
};

// Sample type bits.
inline constexpr uint8_t XmLoopNone = 0;
inline constexpr uint8_t XmLoopForward = 1;
inline constexpr uint8_t XmLoopPingPong = 2;
inline constexpr uint8_t XmSample16Bit = 0x10;

struct XmSample {
    std::string name;
    uint32_t loop_start = 0;   // in bytes, as the file stores it
    uint32_t loop_length = 0;  // in bytes
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t type = XmLoopNone;
    uint8_t panning = 128;
    int8_t relative_note = 0;
    std::vector<uint8_t> data;             // the bytes as stored: differences
    std::optional<uint32_t> length_field;  // written instead of data.size()

    // Stores sample values as the file wants them (differences), and the type's 16-bit bit.
    void set_8bit(const std::vector<int8_t>& values);
    void set_16bit(const std::vector<int16_t>& values);
};

inline constexpr uint32_t XmInstrumentHeaderSize = 263;  // what trackers write with samples
inline constexpr uint32_t XmEmptyInstrumentHeaderSize = 29;

struct XmInstrument {
    std::string name;
    uint8_t type = 0;
    std::vector<XmSample> samples;
    // Header size field; default 263 with samples and 29 without. The header written is
    // that long (padded with zeros or cut), but never shorter than its first 29 bytes.
    std::optional<uint32_t> header_size;
    std::optional<uint16_t> sample_count_field;  // written instead of samples.size()
    uint8_t note_map[96] = {};                   // sample number per note
    uint16_t fadeout = 0;
};

struct XmModule {
    std::string name;
    std::string tracker = "kadmo xm writer";
    uint16_t version = 0x0104;
    uint32_t header_size = 276;
    uint16_t channels = 4;
    uint16_t restart = 0;
    uint16_t flags = 1;  // linear frequency table
    uint16_t tempo = 6;
    uint16_t bpm = 125;
    std::vector<uint8_t> orders;
    std::vector<XmPattern> patterns;
    std::vector<XmInstrument> instruments;
    // Header fields written instead of the sizes of the vectors above.
    std::optional<uint16_t> song_length;
    std::optional<uint16_t> pattern_count;
    std::optional<uint16_t> instrument_count;
    // Trackers store a pattern without a single note or effect with packed size 0.
    bool empty_patterns_as_zero_size = true;
};

// Packing of one cell: the whole cell when all five fields are set, otherwise a mask byte
// (0x80 | bit 0 note, 1 instrument, 2 volume, 3 effect, 4 parameter) and the set fields.
std::vector<uint8_t> pack_xm_cell(const XmCell& cell);
// A mask byte followed by the fields it names, whatever their values.
std::vector<uint8_t> pack_xm_cell_masked(const XmCell& cell, uint8_t mask);
// The five bytes of a cell stored whole.
std::vector<uint8_t> pack_xm_cell_whole(const XmCell& cell);
// The packed data of a pattern (empty when the pattern is empty and that is asked for).
std::vector<uint8_t> pack_xm_pattern(const XmPattern& pattern, bool empty_as_zero_size);

std::vector<uint8_t> delta_encode_8bit(const std::vector<int8_t>& values);
std::vector<uint8_t> delta_encode_16bit(const std::vector<int16_t>& values);

std::vector<uint8_t> build_xm(const XmModule& module);
// Writes build_xm(module) to path; throws std::runtime_error when it cannot.
void write_xm_file(const XmModule& module, const std::filesystem::path& path);

}  // namespace tools
