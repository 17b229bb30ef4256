// The software mixer on a virtual PC: flat addressing on, a module block with the
// volume table built, samples written straight into its sample area, and the DmaBuffer
// read back from the program's data segment.
#pragma once

#include "host/program_state.h"
#include "player/player_state.h"
#include "machine/machine.h"
#include "output/sb.h"
#include "platform/platform.h"
#include "platform/program_memory.h"
#include "player/flat.h"
#include "platform/emulated/binding.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace zot::testing {

class MixerTest : public ::testing::Test {
protected:
    static constexpr uint32_t ModuleBase = 0x110000;
    static constexpr uint32_t SampleArea = 0x40000;  // into the block

    void SetUp() override {
        reset_program_state();
        player.ModuleBase = ModuleBase;
        player.SampleBase = ModuleBase + SampleArea;
        player.Song.ChannelCount = 4;
        mix.MixRate = MixRateMono;
        machine.a20().set_open(true);  // as ZOT_init leaves it for the module block
        run([this] {
            platform_segment = platform::program_segment();
            enter_flat_addressing();
            build_mix_volume_table();
            for (uint16_t i = 0; i < program_memory::DmaBufferSize; ++i)
                platform::data_write8(static_cast<uint16_t>(program_memory::DmaBuffer + i), 0x80);
        });
    }

    void run(const std::function<void()>& body) { platform::run_program(machine, body); }

    // Instrument `i`'s sample, placed after the ones before it; the entries after it
    // point at its end, as the loader leaves them after the last instrument.
    uint32_t add_sample(uint8_t i, const std::vector<int8_t>& bytes, uint8_t type = 0, uint32_t loop_start = 0,
                        uint32_t loop_length = 0) {
        const uint32_t start = player.Instruments.SampleStart[i];
        for (size_t k = 0; k < bytes.size(); ++k)
            machine.memory().write8(player.SampleBase + start + static_cast<uint32_t>(k), static_cast<uint8_t>(bytes[k]));
        for (int k = i + 1; k <= 256; ++k) player.Instruments.SampleStart[k] = start + static_cast<uint32_t>(bytes.size());
        player.Instruments.SampleType[i] = type;
        player.Instruments.LoopStart[i] = loop_start;
        player.Instruments.LoopEnd[i] = loop_start + loop_length;
        player.SampleBytes = player.Instruments.SampleStart[256];
        return player.SampleBase + start;  // the sample's linear address
    }

    void update(uint8_t c, uint8_t flags) {
        channels.ChangeFlags[c] = flags;
        run([c] { sb_voice_update(c); });
    }
    // A note on channel c: the instrument, its step and volume, then the voice update.
    void trigger(uint8_t c, uint8_t instrument, uint32_t step, uint8_t volume = 255, uint8_t sample_offset = 0) {
        channels.Instrument[c] = instrument;
        channels.Step[c] = step;
        channels.Volume[c] = volume;
        channels.SampleOffset[c] = sample_offset;
        update(c, Trigger | StepChanged);
    }

    uint32_t dma_buffer() const { return uint32_t{platform_segment} * 16u + program_memory::DmaBuffer; }
    // One fill; returns the half it was meant to write (the one not playing).
    std::vector<uint8_t> fill() {
        const uint32_t half = (mix.DmaFlags & PlayHalf) ? 0 : DmaHalfBytes;
        mix.DmaFlags |= FillPending;
        run([] { mix_fill(); });
        return bytes(dma_buffer() + half, DmaHalfBytes);
    }
    std::vector<uint8_t> bytes(uint32_t address, uint32_t count) {
        std::vector<uint8_t> out;
        for (uint32_t k = 0; k < count; ++k) out.push_back(machine.memory().read8(address + k));
        return out;
    }
    int8_t table_entry(int v, int s) {
        return static_cast<int8_t>(machine.memory().read8(ModuleBase + MixVolumeTableOffset + v * 256 + s));
    }

    machine::Machine machine;
    uint16_t platform_segment = 0;
};

}  // namespace zot::testing
