#include "machine/dma.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/machine/dma_sequence.h"

namespace machine {
namespace {

struct DmaFixture : ::testing::Test {
    IoBus bus;
    Memory memory{1u << 20};
    Dma8237 dma{bus, memory};

    void program_channel1(uint32_t physical, uint16_t count_minus_one, uint8_t mode = 0x49) {
        program_dma_channel1(bus, physical, count_minus_one, mode);
    }
};

TEST_F(DmaFixture, ChannelsStartMaskedAndTheDriverSequenceProgramsChannel1) {
    for (int c = 0; c < 4; ++c) EXPECT_TRUE(dma.masked(c));
    program_channel1(0x12345, 0x31);
    EXPECT_FALSE(dma.masked(1));
    EXPECT_TRUE(dma.channel_ready(1));
    EXPECT_EQ(dma.current_address(1), 0x12345u);
    EXPECT_EQ(dma.current_count(1), 0x31);
    EXPECT_EQ(dma.mode(1), 0x48);  // single, increment, no auto-init, read
    // Read back through the flip-flop: address low, high; count low, high.
    bus.write8(0x0C, 0);
    EXPECT_EQ(bus.read8(0x02), 0x45);
    EXPECT_EQ(bus.read8(0x02), 0x23);
    EXPECT_EQ(bus.read8(0x03), 0x31);
    EXPECT_EQ(bus.read8(0x03), 0x00);
    EXPECT_EQ(bus.read8(0x83), 0x01);
}

TEST_F(DmaFixture, ReadTransfersWalkMemoryAndMaskTheChannelAtTerminalCount) {
    for (uint32_t i = 0; i < 3; ++i) memory.write8(0x20000 + i, static_cast<uint8_t>(0x10 + i));
    program_channel1(0x20000, 2);
    bool tc = true;
    EXPECT_EQ(dma.device_read(1, &tc), 0x10);
    EXPECT_FALSE(tc);
    EXPECT_EQ(dma.device_read(1, &tc), 0x11);
    EXPECT_FALSE(tc);
    EXPECT_EQ(dma.device_read(1, &tc), 0x12);
    EXPECT_TRUE(tc);
    EXPECT_TRUE(dma.masked(1));
    EXPECT_EQ(dma.current_count(1), 0xFFFF);
    // Status: terminal count of channel 1, cleared by the read.
    EXPECT_EQ(bus.read8(0x08) & 0x0F, 0x02);
    EXPECT_EQ(bus.read8(0x08) & 0x0F, 0x00);
}

TEST_F(DmaFixture, AutoInitialiseReloadsAndStaysUnmasked) {
    memory.write8(0x30000, 0xA1);
    memory.write8(0x30001, 0xA2);
    program_channel1(0x30000, 1, 0x59);  // auto-initialise
    EXPECT_EQ(dma.device_read(1), 0xA1);
    EXPECT_EQ(dma.device_read(1), 0xA2);
    EXPECT_FALSE(dma.masked(1));
    EXPECT_EQ(dma.current_address(1), 0x30000u);
    EXPECT_EQ(dma.device_read(1), 0xA1);
}

TEST_F(DmaFixture, AddressWrapsInsideItsPageAndDecrementModeCountsDown) {
    memory.write8(0x1FFFF, 0x55);
    memory.write8(0x10000, 0x66);
    program_channel1(0x1FFFF, 1);
    EXPECT_EQ(dma.device_read(1), 0x55);
    // No carry from bit 15 into the page register.
    EXPECT_EQ(dma.current_address(1), 0x10000u);
    EXPECT_EQ(dma.device_read(1), 0x66);

    memory.write8(0x40005, 0x01);
    memory.write8(0x40004, 0x02);
    program_channel1(0x40005, 1, 0x69);  // address decrement
    EXPECT_EQ(dma.device_read(1), 0x01);
    EXPECT_EQ(dma.device_read(1), 0x02);
}

TEST_F(DmaFixture, MaskRegistersAndMasterClear) {
    bus.write8(0x0E, 0);  // clear all masks
    for (int c = 0; c < 4; ++c) EXPECT_FALSE(dma.masked(c));
    bus.write8(0x0F, 0x0A);  // mask channels 1 and 3
    EXPECT_FALSE(dma.masked(0));
    EXPECT_TRUE(dma.masked(1));
    EXPECT_FALSE(dma.masked(2));
    EXPECT_TRUE(dma.masked(3));
    bus.write8(0x0A, 0x01);  // unmask 1
    EXPECT_FALSE(dma.masked(1));
    bus.write8(0x02, 0x34);  // leaves the flip-flop on the high byte
    bus.write8(0x0D, 0);     // master clear: all masked, flip-flop low
    for (int c = 0; c < 4; ++c) EXPECT_TRUE(dma.masked(c));
    bus.write8(0x02, 0x78);
    bus.write8(0x02, 0x56);
    EXPECT_EQ(dma.current_address(1) & 0xFFFF, 0x5678u);
    bus.write8(0x02, 0x12);  // the flip-flop on the high byte again
    bus.write8(0x0C, 0);     // clear flip-flop: the next byte is a low byte
    bus.write8(0x02, 0xBC);
    bus.write8(0x02, 0x9A);
    EXPECT_EQ(dma.current_address(1) & 0xFFFF, 0x9ABCu);
}

TEST_F(DmaFixture, OnlyReadTransfersTouchMemoryAndReadsOutsideRamFloat) {
    memory.write8(0x500, 0x42);
    program_channel1(0x500, 0, 0x45);  // write transfer (to memory)
    EXPECT_EQ(dma.device_read(1), 0xFF);
    EXPECT_EQ(memory.read8(0x500), 0x42);
    program_channel1(0xFF0000, 0);  // beyond the 1 MB of this machine
    EXPECT_EQ(dma.device_read(1), 0xFF);
}

TEST_F(DmaFixture, ListenersRunBeforeEveryAccessAndAfterWrites) {
    struct Recorder : Dma8237::AccessListener {
        std::vector<Dma8237::Access> seen;
        void dma_register_access(Dma8237::Access a) override { seen.push_back(a); }
    } recorder;
    std::vector<Dma8237::Access>& seen = recorder.seen;
    dma.add_access_listener(&recorder);
    bus.write8(0x0A, 1);
    (void)bus.read8(0x03);
    EXPECT_EQ(seen, (std::vector<Dma8237::Access>{Dma8237::Access::Before, Dma8237::Access::AfterWrite,
                                                   Dma8237::Access::Before}));
}

// A run of transfers is the same transfers one after another: it stops after the one
// that reaches terminal count, wraps the 16-bit address inside its page, counts down or
// up as the mode says, and hands 0xFF without touching memory when the channel is not
// programmed to read it.
TEST_F(DmaFixture, ARunOfTransfersStopsAtTerminalCountAndWrapsInsideThePage) {
    for (uint32_t a : {0x1FFFEu, 0x1FFFFu, 0x10000u, 0x10001u, 0x10002u}) memory.write8(a, static_cast<uint8_t>(a));
    program_channel1(0x1FFFE, 3);  // four transfers from 1:FFFE, single cycle
    uint8_t out[10] = {};
    ASSERT_EQ(dma.device_read_run(1, out, 10), 4u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0xFE, 0xFF, 0x00, 0x01}));
    EXPECT_TRUE(dma.masked(1));
    EXPECT_EQ(dma.current_address(1), 0x10002u);
    EXPECT_EQ(dma.current_count(1), 0xFFFF);
    EXPECT_EQ(bus.read8(0x08) & 0x0F, 0x02);

    memory.write8(0x2000, 0x21);
    memory.write8(0x2001, 0x22);
    program_channel1(0x2000, 1, 0x59);  // auto-initialise
    EXPECT_EQ(dma.device_read_run(1, out, 1), 1u);
    EXPECT_EQ(dma.device_read_run(1, out + 1, 5), 1u);  // the terminal count ends the run
    EXPECT_EQ(out[0], 0x21);
    EXPECT_EQ(out[1], 0x22);
    EXPECT_FALSE(dma.masked(1));
    EXPECT_EQ(dma.current_address(1), 0x2000u);
    EXPECT_EQ(dma.current_count(1), 1);

    for (uint32_t a = 0x3000; a <= 0x3002; ++a) memory.write8(a, static_cast<uint8_t>(a - 0x3000 + 0x30));
    program_channel1(0x3002, 9, 0x69);  // address decrement
    ASSERT_EQ(dma.device_read_run(1, out, 3), 3u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0x32, 0x31, 0x30}));
    EXPECT_EQ(dma.current_address(1), 0x2FFFu);
    EXPECT_EQ(dma.current_count(1), 6);

    program_channel1(0x3000, 9, 0x45);  // write to memory: the device gets no data
    ASSERT_EQ(dma.device_read_run(1, out, 2), 2u);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(memory.read8(0x3000), 0x30);
    EXPECT_EQ(dma.current_address(1), 0x3002u);
}

}  // namespace
}  // namespace machine
