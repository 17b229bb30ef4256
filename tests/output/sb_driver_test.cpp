// The Sound Blaster driver against the emulated Sound Blaster Pro and DMA controller.
#include "host/program_state.h"
#include "player/player_state.h"
#include "machine/dma.h"
#include "machine/machine.h"
#include "machine/pic.h"
#include "machine/sound_blaster.h"
#include "output/driver.h"
#include "output/sb.h"
#include "platform/platform.h"
#include "platform/program_memory.h"
#include "platform/emulated/binding.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace zot::testing {
namespace {

// Program state such as `player` and `mix` is global, while the machine is built on first use from
// whatever `options` holds then. A test therefore sets `options` before anything calls
// `machine()`. A test looping over cases calls `SetUp()` and `machine_reset()` itself, because
// gtest runs `SetUp` once per test and not once per case. Driver calls go through `run`, which
// executes them as the program on that machine; the checks then read the card, DMA controller and
// memory from outside.
class SbDriverTest : public ::testing::Test {
protected:
    void SetUp() override { reset_program_state(); }

    machine::Machine& machine() {
        if (!machine_) machine_ = std::make_unique<machine::Machine>(options);
        return *machine_;
    }
    machine::SoundBlasterPro* card() { return machine().find_device<machine::SoundBlasterPro>(); }
    machine::Dma8237& dma() { return *machine().find_device<machine::Dma8237>(); }
    void run(const std::function<void()>& body) { platform::run_program(machine(), body); }
    void machine_reset() { machine_.reset(); }

    // Takes the port from `options`, so the driver looks where the card sits. `irq` goes only into
    // the driver's configuration; a test that needs the card on the same line sets
    // `options.sb.irq` too. The status starts as 0xFFFF, so a detect that never ran cannot pass
    // for success, which is 0.
    uint16_t reset(uint8_t kind = DeviceSb44Mono, uint8_t irq = 7) {
        player.Config = DeviceConfig{kind, options.sb.base_port, irq};
        uint16_t status = 0xFFFF;
        run([&] { status = output_driver(player.Config.Device).detect(); });
        return status;
    }
    // Real-mode segment times 16 plus offset gives the linear address, the form that both
    // `memory()` and the DMA address checks use.
    uint32_t dma_buffer() {
        uint32_t address = 0;
        run([&] { address = platform::program_segment() * 16u + program_memory::DmaBuffer; });
        return address;
    }

    // Changes made after the machine exists reach it only once `machine_reset()` has dropped it
    // and `machine()` builds another.
    machine::MachineOptions options;

private:
    std::unique_ptr<machine::Machine> machine_;
};

TEST_F(SbDriverTest, ResetSetsUpTheCardForEachKind) {
    struct Case {
        uint8_t kind;
        uint8_t mixer_output;
        bool stereo;
        // Time constant 0xE9 is 233, and 256 - 233 = 23 µs a byte, or 43478 bytes a second. A
        // stereo pair takes two bytes, hence 21739.
        uint32_t mix_rate;
    };
    for (const Case& c : {Case{DeviceSb44Mono, 0x22, true, 21739}, Case{DeviceSb22Srnd, 0x20, false, 43478}}) {
        SCOPED_TRACE(c.kind);
        SetUp();
        // Leftovers planted in three different voices, so the zeros checked below show that
        // detection cleared the mixer state.
        mix.MixVoiceFlags[5] = MixActive;
        mix.MixPosition[31] = 1234;
        mix.MixStep[0] = 8363;
        ASSERT_EQ(reset(c.kind), 0);
        machine::SoundBlasterPro* sb = card();
        EXPECT_TRUE(sb->speaker_on());
        EXPECT_EQ(sb->mixer_register(0x0E), c.mixer_output);
        EXPECT_EQ(sb->stereo(), c.stereo);
        EXPECT_EQ(sb->time_constant(), 0xE9);
        EXPECT_FALSE(sb->transfer_active());
        EXPECT_EQ(mix.MixRate, c.mix_rate);
        EXPECT_EQ(mix.MixVoiceFlags[5], 0);
        EXPECT_EQ(mix.MixPosition[31], 0u);
        EXPECT_EQ(mix.MixStep[0], 0u);
        const uint32_t buffer = dma_buffer();
        // 100 bytes cover both 50-byte halves, so whichever half plays first is silent.
        for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(machine().memory().read8(buffer + i), 0x80) << i;
        machine_reset();
    }
}

TEST_F(SbDriverTest, ResetFailsWithoutADspThatAnswersWithin200Reads) {
    struct Case {
        const char* name;
        std::function<void(machine::SoundBlasterOptions&)> set;
        uint16_t status;
    };
    const Case cases[] = {
        {"no card", [](auto& o) { o.present = false; }, 1},
        {"silent DSP", [](auto& o) { o.dsp_silent = true; }, 1},
        {"card at another port", [](auto& o) { o.base_port = 0x260; }, 1},
        {"data available on the 200th status read", [](auto& o) { o.reset_answer_after_reads = 199; }, 0},
        {"data available on the 201st status read", [](auto& o) { o.reset_answer_after_reads = 200; }, 1},
        {"0xAA on the 200th data read", [](auto& o) { o.reset_answer_after_data_reads = 199; }, 0},
        {"0xAA on the 201st data read", [](auto& o) { o.reset_answer_after_data_reads = 200; }, 1},
        {"slow write status", [](auto& o) { o.write_busy_reads = 50; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Starts from defaults again, so one case's setting does not carry over into the next.
        options = machine::MachineOptions{};
        c.set(options.sb);
        // The port is fixed here instead of following `options` as `reset()` does; otherwise the
        // card moved to 0x260 would be found.
        player.Config = DeviceConfig{DeviceSb22Srnd, 0x220, 7};
        uint16_t status = 0xFFFF;
        run([&] { status = output_driver(player.Config.Device).detect(); });
        EXPECT_EQ(status, c.status);
        if (status == 0) {
            // Set up in full, so the waits for the write status worked.
            EXPECT_EQ(card()->time_constant(), 0xE9);
            EXPECT_EQ(mix.MixRate, 43478u);
        }
        machine_reset();
    }
}

TEST_F(SbDriverTest, StartBlockProgramsDmaForTheHalfThatPlayHalfNames) {
    ASSERT_EQ(reset(DeviceSb22Srnd, 5), 0);
    const uint32_t buffer = dma_buffer();
    for (uint8_t half : {0, 1}) {
        SCOPED_TRACE(half);
        mix.DmaFlags = half ? PlayHalf : 0;
        run([] { sb_start_block(); });
        EXPECT_EQ(dma().current_address(1), buffer + 50u * half);
        // The 8237 is programmed with the number of transfers less one.
        EXPECT_EQ(dma().current_count(1), 49);  // 50 bytes
        EXPECT_EQ(dma().mode(1), 0x48);        // single, increment, no auto-init, read
        EXPECT_FALSE(dma().masked(1));
        EXPECT_TRUE(card()->transfer_active());
        // Let the block play out: 50 bytes and one more period, 51 × 23 µs.
        machine().run_until(machine().now() + 51 * 23 * machine::UnitsPerMicrosecond);
        EXPECT_FALSE(card()->transfer_active());
        // The card's count runs on across both passes: 50 after half 0, 100 after half 1.
        EXPECT_EQ(card()->bytes_fetched(), 50u * (half + 1));
    }
}

TEST_F(SbDriverTest, StartBlockUnmasksTheIrqAtTheInterruptController) {
    struct Case {
        uint8_t irq, bit;
    };
    for (const Case& c : {Case{3, 0x08}, Case{5, 0x20}, Case{7, 0x80}}) {
        SCOPED_TRACE(c.irq);
        SetUp();
        options.sb.irq = c.irq;
        ASSERT_EQ(reset(DeviceSb44Mono, c.irq), 0);
        // Masks every line first, so the one bit found clear afterwards is the driver's doing: for
        // IRQ 5, 0xFF becomes 0xDF.
        run([] { platform::out8(0x21, 0xFF); });
        run([] { sb_start_block(); });
        EXPECT_EQ(machine().pic().imr(), static_cast<uint8_t>(0xFF & ~c.bit));
        machine_reset();
    }
}

TEST_F(SbDriverTest, BlockDoneAcknowledgesFlipsTheHalfAndStartsTheNextBlock) {
    ASSERT_EQ(reset(DeviceSb22Srnd), 0);
    const uint32_t buffer = dma_buffer();
    // Run until the card has raised its interrupt `n` times in all; the handler runs at
    // once, since the interrupt flag is set.
    auto run_to_interrupt = [&](uint64_t n) {
        // `n` is a running total since the machine was built, not a number of further interrupts.
        // Steps of one microsecond stop the run soon after the interrupt, well before the next
        // block can end.
        run([&] {
            while (card()->interrupts_raised() < n) machine().run_until(machine().now() + machine::UnitsPerMicrosecond);
        });
    };
    run([] {
        // IRQ 7 arrives at vector 0x08 + 7 = 0x0F. The handler is installed before the first block
        // starts, so that block's end already finds it.
        platform::dos_set_vector(0x0F, platform::InterruptVector{&sb_block_done});
        sb_start_block();
    });
    run_to_interrupt(1);
    EXPECT_FALSE(card()->interrupt_pending());  // acknowledged
    EXPECT_EQ(mix.DmaFlags, FillPending | PlayHalf);
    EXPECT_EQ(dma().current_address(1), buffer + 50);
    EXPECT_TRUE(card()->transfer_active());
    EXPECT_EQ(machine().pic().isr(), 0);  // end of interrupt sent

    // A second block end before any fill: back to half 0, still one request.
    run_to_interrupt(2);
    EXPECT_EQ(mix.DmaFlags, FillPending);
    EXPECT_EQ(dma().current_address(1), buffer);
    // The next fill writes half 1, which is not playing.
    player.Song.ChannelCount = 0;
    // 0x11 differs from the silence value 0x80, so bytes the fill left alone can be told from
    // bytes it wrote.
    for (uint32_t i = 0; i < 100; ++i) machine().memory().write8(buffer + i, 0x11);
    run([] { mix_fill(); });
    EXPECT_EQ(mix.DmaFlags, 0);
    // Byte 49 is the last of half 0, while 50 and 99 are the first and last of half 1, so these
    // three checks pin the edges of the fill.
    EXPECT_EQ(machine().memory().read8(buffer + 49), 0x11);
    EXPECT_EQ(machine().memory().read8(buffer + 50), 0x80);
    EXPECT_EQ(machine().memory().read8(buffer + 99), 0x80);
}

}  // namespace
}  // namespace zot::testing
