#include "player/xm_loader.h"

#include "player/player_state.h"
#include "platform/platform.h"
#include "player/zot.h"

namespace zot {

namespace {

// The module file as the loader reads it. DOS read results are not trusted: where the
// file ends early the buffer holds zeros rather than what an earlier read left in it.
struct ModuleFile {
    uint16_t read(uint8_t* buffer, uint16_t count) {
        const uint16_t got = platform::dos_read(player.ModuleHandle, buffer, count);
        for (uint16_t i = got < count ? got : count; i < count; ++i) buffer[i] = 0;
        return got;
    }
    void skip(uint32_t count) { platform::dos_seek(player.ModuleHandle, 1, static_cast<int32_t>(count)); }
    // The loader does not look for the file's end: a short file reads as zeros.
    bool ended() const { return false; }
};

// Copies count bytes of the read buffer to flat memory.
void copy_to_flat(uint32_t address, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) platform::flat_write8(address + i, player.ReadBuffer[i]);
}

// Where the player's regions must end: 1 MB into the block, or the block's end.
uint32_t regions_end() {
    const uint64_t block_bytes = uint64_t{player.ModuleBlockKb} * 1024u;
    const uint32_t limit = block_bytes < HostAreaOffset ? static_cast<uint32_t>(block_bytes) : HostAreaOffset;
    return player.ModuleBase + limit;
}

}  // namespace

xm::ModuleCheck xm_check_module() {
    ModuleFile file;
    const uint32_t card_bytes = driver->sample_memory();
    const xm::ModuleCheck check =
        xm::check_module(file, player.ReadBuffer, player.PatternRows, player.HostRequestKb, card_bytes);
    // Status 3 is decided before any field is taken over.
    if (xm::status_of(check.HeaderVerdict) == StatusNotXm) return check;

    const uint8_t* h = player.ReadBuffer;
    const xm::Header header = xm::read_header(h);
    SongHeader& song = player.Song;
    for (int i = 0; i < xm::NameBytes; ++i) player.SongName[i] = h[xm::OffsetName + i];
    song.SongLength = header.SongLength;
    song.ChannelCount = header.Channels;
    song.PatternCount = header.Patterns;
    song.InstrumentCount = header.Instruments;
    song.TicksPerRow = header.TicksPerRow;
    song.MsPerTick = xm::ms_per_tick(xm::clamp_bpm(header.Bpm));
    for (int i = 0; i < 256; ++i) player.OrderTable[i] = h[xm::OffsetOrders + i];
    if (check.AddsPattern) {
        // The added pattern is the one after the last; every entry that names a pattern
        // the module lacks plays it.
        for (uint16_t i = 0; i < song.SongLength && i < 256; ++i)
            if (player.OrderTable[i] >= song.PatternCount) player.OrderTable[i] = static_cast<uint8_t>(song.PatternCount);
    }
    return check;
}

void xm_unpack_patterns(bool add_pattern) {
    ModuleFile file;
    platform::dos_seek(player.ModuleHandle, 0, xm::HeaderBytes);
    const uint32_t scratch = player.ModuleBase + ScratchAreaOffset;
    uint32_t output = player.ModuleBase + PatternAreaOffset;
    const uint8_t channels = static_cast<uint8_t>(player.Song.ChannelCount);
    uint8_t cell[5];

    for (uint16_t p = 0; p < player.Song.PatternCount; ++p) {
        file.read(player.PatternHeader, xm::PatternHeaderBytes);
        const uint16_t packed_size = xm::le16(player.PatternHeader + xm::PatternOffsetPackedSize);
        for (uint32_t done = 0; done < packed_size;) {
            const uint32_t left = packed_size - done;
            const uint16_t chunk = static_cast<uint16_t>(left < xm::ReadChunk ? left : xm::ReadChunk);
            file.read(player.ReadBuffer, chunk);
            copy_to_flat(scratch + done, chunk);
            done += chunk;
        }

        player.PatternStart[p] = output;
        const auto byte_at = [scratch](uint32_t i) { return platform::flat_read8(scratch + i); };
        uint32_t position = 0;
        const uint32_t cells = uint32_t{player.PatternRows[p]} * channels;
        for (uint32_t c = 0; c < cells; ++c) {
            position = xm::decode_cell(byte_at, position, packed_size, cell);
            for (uint32_t b = 0; b < 5; ++b) platform::flat_write8(output + b, cell[b]);
            output += 5;
        }
    }
    if (add_pattern) {
        // Empty cells, as an empty packed pattern decodes.
        const uint16_t added = player.Song.PatternCount;
        player.PatternStart[added] = output;
        const auto no_byte = [](uint32_t) { return uint8_t{0}; };
        xm::decode_cell(no_byte, 0, 0, cell);
        const uint32_t cells = uint32_t{xm::AddedPatternRows} * channels;
        for (uint32_t c = 0; c < cells; ++c) {
            for (uint32_t b = 0; b < 5; ++b) platform::flat_write8(output + b, cell[b]);
            output += 5;
        }
    }
    player.SampleBase = output;
}

uint16_t xm_load_instruments() {
    ModuleFile file;
    InstrumentTables& t = player.Instruments;
    // Entries the loader does not write (instruments without a sample, numbers past the
    // last instrument) read as zero, also when a run loads a second module.
    t = InstrumentTables{};
    const uint32_t end = regions_end();
    uint32_t offset = 0;

    for (uint16_t i = 0; i < player.Song.InstrumentCount; ++i) {
        file.read(player.ReadBuffer, xm::InstrumentHeaderStart);
        t.SampleStart[i] = offset;
        const uint32_t header_size = xm::le32(player.ReadBuffer);
        const uint16_t rest = xm::instrument_header_rest(header_size);
        switch (xm::classify_instrument(header_size, xm::le16(player.ReadBuffer + xm::InstrumentOffsetSampleCount))) {
        case xm::InstrumentKind::TooManySamples: return StatusTooManySamples;
        case xm::InstrumentKind::HeaderTooLong: return StatusInstrumentHeaderTooLong;
        case xm::InstrumentKind::NoSample: file.skip(rest); continue;
        case xm::InstrumentKind::OneSample: break;
        }
        // The rest of the instrument header (note map, envelopes, vibrato, fadeout) is
        // read over: every instrument plays its one sample without them.
        file.read(player.ReadBuffer, rest);
        file.read(player.ReadBuffer, xm::SampleHeaderBytes);
        const xm::SampleHeader sample = xm::read_sample_header(player.ReadBuffer);
        const bool wide = xm::is_16bit(sample.Type);
        const uint32_t length = sample.Length;
        // A 16-bit sample is kept as 8-bit: its loop points count words, so they are
        // halved with the length.
        const uint32_t loop_start = wide ? sample.LoopStart / 2 : sample.LoopStart;
        t.LoopStart[i] = loop_start;
        t.LoopEnd[i] = loop_start + (wide ? sample.LoopLength / 2 : sample.LoopLength);
        t.SampleVolume[i] = xm::sample_volume(sample.Volume);
        t.SampleFinetune[i] = sample.Finetune;
        t.SampleType[i] = sample.Type;
        t.SamplePanning[i] = sample.Panning;
        t.RelativeNote[i] = sample.RelativeNote;

        uint16_t word = 0;     // a 16-bit sample's running value
        uint8_t previous = 0;  // the high byte of the word before
        for (uint32_t done = 0; done < length;) {
            const uint32_t left = length - done;
            const uint16_t chunk = static_cast<uint16_t>(left < xm::ReadChunk ? left : xm::ReadChunk);
            file.read(player.ReadBuffer, chunk);
            done += chunk;
            uint16_t count = chunk;
            if (wide) {
                // Each word is the difference from the one before. Its value's high byte
                // is stored as the difference from the high byte before, so that the
                // delta decoding of 8-bit samples yields it. A last odd byte is dropped.
                count = static_cast<uint16_t>(chunk / 2);
                for (uint16_t k = 0; k < count; ++k) {
                    word = static_cast<uint16_t>(word + xm::le16(player.ReadBuffer + 2 * k));
                    const uint8_t high = static_cast<uint8_t>(word >> 8);
                    player.ReadBuffer[k] = static_cast<uint8_t>(high - previous);
                    previous = high;
                }
            }
            // The sizing scan refused modules whose samples do not fit; this keeps the
            // copy inside the block even if the file changed under the loader.
            const uint32_t address = player.SampleBase + offset;
            if (address >= end || count > end - address) {
                file.skip(length - done);
                break;
            }
            copy_to_flat(address, count);
            offset += count;
        }
    }
    t.SampleStart[player.Song.InstrumentCount] = offset;
    player.SampleBytes = offset;
    return StatusOk;
}

void xm_decode_samples() {
    const InstrumentTables& t = player.Instruments;
    for (uint16_t i = 0; i < player.Song.InstrumentCount; ++i) {
        uint8_t value = 0;
        for (uint32_t k = t.SampleStart[i]; k < t.SampleStart[i + 1]; ++k) {
            const uint32_t address = player.SampleBase + k;
            value = static_cast<uint8_t>(value + platform::flat_read8(address));
            platform::flat_write8(address, value);
        }
    }
}

}  // namespace zot
