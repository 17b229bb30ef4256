/*
 * Serialises an in-memory module to the bytes of an XM file, appended front to back to one vector.
 * build_xm writes the module header and order table, then the patterns, then each instrument
 * followed by its sample headers and sample data. Patterns go through the cell packers on the way
 * out, whereas sample data must already be delta-encoded, which the XmSample setters do. Optional
 * fields replace computed counts and sizes in the output without changing how much data follows.
 */
#include "tools/xm_writer.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace tools {

namespace {

void put8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }
// Shifting puts the low byte first whatever the host's byte order: 0x0104 becomes 04 01.
void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// A fixed-length text field, padded with blanks (as trackers do) or cut.
void put_text(std::vector<uint8_t>& out, const std::string& text, size_t length, char pad = ' ') {
    for (size_t i = 0; i < length; ++i) out.push_back(static_cast<uint8_t>(i < text.size() ? text[i] : pad));
}

// The index must match the mask bit of the same field, since both packers use one loop variable
// for the two.
uint8_t field(const XmCell& cell, int index) {
    switch (index) {
    case 0: return cell.note;
    case 1: return cell.instrument;
    case 2: return cell.volume;
    case 3: return cell.effect;
    default: return cell.parameter;
    }
}

bool is_empty(const XmCell& cell) { return cell == XmCell{}; }

}  // namespace

void XmSample::set_8bit(const std::vector<int8_t>& values) {
    data = delta_encode_8bit(values);
    type = static_cast<uint8_t>(type & ~XmSample16Bit);
}

// Only the width bit changes, so loop bits set earlier survive. Loop start and length stay as they
// are and count bytes: a loop from 16-bit value 100 needs loop_start 200.
void XmSample::set_16bit(const std::vector<int16_t>& values) {
    data = delta_encode_16bit(values);
    type = static_cast<uint8_t>(type | XmSample16Bit);
}

std::vector<uint8_t> pack_xm_cell_masked(const XmCell& cell, uint8_t mask) {
    // Bit 7 marks the byte as a mask; without it a reader would take it for a note.
    std::vector<uint8_t> out{static_cast<uint8_t>(mask | 0x80)};
    for (int i = 0; i < 5; ++i)
        if (mask & (1u << i)) out.push_back(field(cell, i));
    return out;
}

std::vector<uint8_t> pack_xm_cell_whole(const XmCell& cell) {
    return {cell.note, cell.instrument, cell.volume, cell.effect, cell.parameter};
}

std::vector<uint8_t> pack_xm_cell(const XmCell& cell) {
    uint8_t mask = 0;
    for (int i = 0; i < 5; ++i)
        if (field(cell, i) != 0) mask = static_cast<uint8_t>(mask | 1u << i);
    // A whole cell is one byte shorter than a full mask; its first byte (the note) must
    // have bit 7 clear to be read as a note.
    if (mask == 0x1F && cell.note < 0x80) return pack_xm_cell_whole(cell);
    // With only note 49 and instrument 1 set, the mask is 0x03 and the bytes are 83 31 01. An
    // empty cell still takes one byte, 0x80, which keeps later cells in their place.
    return pack_xm_cell_masked(cell, mask);
}

std::vector<uint8_t> pack_xm_pattern(const XmPattern& pattern, bool empty_as_zero_size) {
    // Tested before the cells, so a replacement wins even when it is an empty vector.
    if (pattern.packed) return *pattern.packed;
    if (empty_as_zero_size && std::all_of(pattern.cells.begin(), pattern.cells.end(), is_empty)) return {};
    std::vector<uint8_t> out;
    for (const XmCell& cell : pattern.cells) {
        const auto bytes = pack_xm_cell(cell);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

std::vector<uint8_t> delta_encode_8bit(const std::vector<int8_t>& values) {
    std::vector<uint8_t> out;
    out.reserve(values.size());
    uint8_t previous = 0;
    for (int8_t v : values) {
        const auto value = static_cast<uint8_t>(v);
        // The difference wraps modulo 256: 100 then -100 gives 0x64, 0x38, and adding these back
        // in 8 bits yields 0x9C, which is -100.
        out.push_back(static_cast<uint8_t>(value - previous));
        previous = value;
    }
    return out;
}

std::vector<uint8_t> delta_encode_16bit(const std::vector<int16_t>& values) {
    std::vector<uint8_t> out;
    out.reserve(values.size() * 2);
    uint16_t previous = 0;
    for (int16_t v : values) {
        const auto value = static_cast<uint16_t>(v);
        put16(out, static_cast<uint16_t>(value - previous));
        previous = value;
    }
    return out;
}

std::vector<uint8_t> build_xm(const XmModule& m) {
    std::vector<uint8_t> out;
    put_text(out, "Extended Module: ", 17);
    put_text(out, m.name, 20);
    put8(out, 0x1A);
    put_text(out, m.tracker, 20);
    put16(out, m.version);
    put32(out, m.header_size);
    put16(out, m.song_length.value_or(static_cast<uint16_t>(m.orders.size())));
    put16(out, m.restart);
    put16(out, m.channels);
    put16(out, m.pattern_count.value_or(static_cast<uint16_t>(m.patterns.size())));
    put16(out, m.instrument_count.value_or(static_cast<uint16_t>(m.instruments.size())));
    put16(out, m.flags);
    put16(out, m.tempo);
    put16(out, m.bpm);
    // The table is always 256 bytes, zero-filled past the last order. With the eight 16-bit fields
    // and the size field itself, that makes the default header_size of 276.
    for (size_t i = 0; i < 256; ++i) put8(out, i < m.orders.size() ? m.orders[i] : 0);

    for (const XmPattern& p : m.patterns) {
        // Packed first because the pattern header, written before the data, holds its size.
        const auto packed = pack_xm_pattern(p, m.empty_patterns_as_zero_size);
        put32(out, p.header_length);
        put8(out, p.packing_type);
        put16(out, p.rows);
        put16(out, static_cast<uint16_t>(packed.size()));
        out.insert(out.end(), packed.begin(), packed.end());
    }

    for (const XmInstrument& ins : m.instruments) {
        const uint32_t size = ins.header_size.value_or(ins.samples.empty() ? XmEmptyInstrumentHeaderSize
                                                                            : XmInstrumentHeaderSize);
        // These first fields take 4 + 22 + 1 + 2 = 29 bytes, the part written whatever size says.
        std::vector<uint8_t> header;
        put32(header, size);
        put_text(header, ins.name, 22, '\0');
        put8(header, ins.type);
        put16(header, ins.sample_count_field.value_or(static_cast<uint16_t>(ins.samples.size())));
        // The rest as trackers lay it out: sample header size, note map, envelopes (all
        // zero: none), their counts and flags, vibrato, fadeout, reserved.
        std::vector<uint8_t> rest;
        put32(rest, 40);
        rest.insert(rest.end(), std::begin(ins.note_map), std::end(ins.note_map));
        rest.resize(rest.size() + 48 + 48 + 14, 0);
        put16(rest, ins.fadeout);
        // Fills the standard layout to 234 bytes; the next resize then cuts or extends it to the
        // requested size. A header_size of 40 keeps 11 bytes: the sample header size and seven
        // note map entries.
        rest.resize(XmInstrumentHeaderSize - 29, 0);
        rest.resize(size > 29 ? size - 29 : 0, 0);
        header.insert(header.end(), rest.begin(), rest.end());
        out.insert(out.end(), header.begin(), header.end());

        for (const XmSample& s : ins.samples) {
            put32(out, s.length_field.value_or(static_cast<uint32_t>(s.data.size())));
            put32(out, s.loop_start);
            put32(out, s.loop_length);
            put8(out, s.volume);
            put8(out, static_cast<uint8_t>(s.finetune));
            put8(out, s.type);
            put8(out, s.panning);
            put8(out, static_cast<uint8_t>(s.relative_note));
            put8(out, 0);
            put_text(out, s.name, 22, '\0');
        }
        // A second loop, because the headers of all the instrument's samples come before the data
        // of the first.
        for (const XmSample& s : ins.samples) out.insert(out.end(), s.data.begin(), s.data.end());
    }
    return out;
}

void write_xm_file(const XmModule& module, const std::filesystem::path& path) {
    // Built before the file is opened, so an exception while building leaves an existing file
    // untouched.
    const auto bytes = build_xm(module);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) throw std::runtime_error("cannot create " + path.string());
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace tools
