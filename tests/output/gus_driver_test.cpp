/*
 * Checks the UltraSound driver's tables, then its functions, access by access. In most driver
 * tests detect() first leaves a card found and running; traced() then runs one driver call and
 * returns its port accesses for comparison with a Sequence built by hand. Registers are read back
 * directly from the card, past the trace. The fixture builds its machine on first use, so options
 * have to be changed before that.
 */
#include "tests/output/gus_fixture.h"

#include "platform/platform.h"
#include "platform/emulated/binding.h"

namespace zot::testing {
namespace {

// The rate is 44,100 * 14 / voices, rounded down: 617,400 / 16 = 38,587.5 gives 38587.
TEST(GusTables, RateTableIsTheCardsRateForFourteenToThirtyTwoVoices) {
    const struct {
        int voices;
        uint16_t hz;
    } cases[] = {{14, 44100}, {15, 41160}, {16, 38587}, {20, 30870}, {28, 22050}, {32, 19293}};
    for (const auto& c : cases) EXPECT_EQ(GusRateTable[c.voices - GusMinVoices], c.hz) << c.voices;
}

// The top four bits are the exponent and the next eight the mantissa. Volume 5 is 4 * 1.25, giving
// exponent A and mantissa 0x40, so 0xA400. Powers of two sit one step lower: 4 is 0x9FF0, not
// 0xA000.
TEST(GusTables, VolumeTableHoldsExponentAndLinearMantissa) {
    const struct {
        int volume;
        uint16_t value;
    } cases[] = {{0, 0x0000},   {1, 0x7FF0},   {2, 0x8FF0},   {3, 0x9800},   {4, 0x9FF0},
                 {5, 0xA400},   {33, 0xD080},  {64, 0xDFF0},  {65, 0xE040},  {128, 0xEFF0},
                 {129, 0xF020}, {254, 0xFFC0}, {255, 0xFFE0}};
    for (const auto& c : cases) EXPECT_EQ(GusVolumeTable[c.volume], c.value) << c.volume;
    for (int v = 2; v < 256; ++v) EXPECT_GT(GusVolumeTable[v], GusVolumeTable[v - 1]) << v;
}

class GusDriverTest : public GusTest {};

TEST_F(GusDriverTest, DetectFindsTheCardAndSizesItsMemory) {
    for (uint32_t kb : {256u, 512u, 768u, 1024u}) {
        SCOPED_TRACE(kb);
        reset_program_state();
        player.Config.BasePort = GusBase;
        options.gus.dram_kb = kb;
        machine::Machine m(options);
        // Starts at a value other than the expected one, so the 0 must come from gus_detect.
        uint16_t status = 9;
        platform::run_program(m, [&] { status = gus_detect(); });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(gus.GusMemoryKb, kb);
    }
}

TEST_F(GusDriverTest, DetectReportsNoCardWhenTheTestBytesDoNotReadBack) {
    options.gus.present = false;
    uint16_t status = 0;
    run([&] { status = gus_detect(); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(gus.GusMemoryKb, 0);

    // A card at another base port than the one chosen.
    options.gus.present = true;
    options.gus.base_port = 0x260;
    // The fixture's machine was already built without a card, so the changed options need a new
    // one. The driver still looks at 0x240.
    machine::Machine other(options);
    status = 0;
    platform::run_program(other, [&] { status = gus_detect(); });
    EXPECT_EQ(status, 1);
}

TEST_F(GusDriverTest, DetectResetsAndInitialisesTheChipInOrder) {
    const auto accesses = traced([] { gus_detect(); });
    Sequence s;
    s.write8(0x4C, 0).delay(2).write8(0x4C, 1).delay(2);
    // Both bytes are written before either is read, so a bus that merely held the last value would
    // return 0xAA for the first.
    s.dram_address(0).out8(0x107, 0x55).dram_address(1).out8(0x107, 0xAA);
    s.dram_address(0).in8(0x107).dram_address(1).in8(0x107);
    s.dram_address(0).out8(0x107, 0).dram_address(1).out8(0x107, 0);
    // The sizes taken here and below are the indices of the first access inside and the first
    // access after the stretch with interrupts off.
    const size_t interrupts_off = s.accesses.size();
    s.write8(0x4C, 0).delay(10).write8(0x4C, 1).delay(10);
    s.out8(0x100, 3).delay(10).out8(0x100, 0);
    s.write8(0x41, 0).write8(0x45, 0).write8(0x49, 0);
    for (uint8_t v = 0; v < 32; ++v) s.voice(v).write_twice(0x00, 3).write_twice(0x0D, 3).delay(4);
    s.clear_irq().write8(0x4C, 3);
    const size_t interrupts_on = s.accesses.size();
    // A 1 MB card passes the first size test.
    s.dram_address(0xFFFFF).out8(0x107, 0x55).dram_address(0xBFFFF).out8(0x107, 0xAA);
    // 0xBFFFF is the last byte of 768 KB. If 0xFFFFF still holds 0x55 after the write there, the
    // two are separate memory and no smaller size is tried.
    s.dram_address(0xFFFFF).in8(0x107);
    // Comparison ignores read values and the interrupt flag, so the flag is checked separately
    // below. A mismatch ends the test here, as the loop indexes accesses with positions taken from
    // s.
    ASSERT_EQ(accesses, s.accesses);

    // Steps 5 to 10 run with interrupts disabled; the pokes around them do not.
    for (size_t i = interrupts_off; i < interrupts_on; ++i) EXPECT_FALSE(accesses[i].interrupts) << i;
    EXPECT_TRUE(accesses[0].interrupts);
    EXPECT_TRUE(accesses[interrupts_off - 1].interrupts);
    EXPECT_TRUE(accesses[interrupts_on].interrupts);
    EXPECT_EQ(gus.GusMemoryKb, 1024);
    EXPECT_TRUE(gf1().running());
    EXPECT_EQ(card_read8(0, 0x4C), 3);
    for (int v = 0; v < 32; ++v) EXPECT_EQ(gf1().voice_control(v) & 0x01, 0x01) << v;
    // The test bytes stay in memory.
    EXPECT_EQ(gf1().dram_byte(0xFFFFF), 0x55);
    EXPECT_EQ(gf1().dram_byte(0xBFFFF), 0xAA);
}

TEST_F(GusDriverTest, PeekAndPokeSplitTheAddressOverTwoRegisters) {
    detect();
    auto accesses = traced([] { gus_poke(0x3FFFF, 0x5A); });
    // The low 16 address bits go to 0x43 and the rest to 0x44: 0x3FFFF splits into 0xFFFF and
    // 0x03.
    EXPECT_EQ(accesses, Sequence{}.write16(0x43, 0xFFFF).write8(0x44, 0x03).out8(0x107, 0x5A).accesses);
    for (const auto& a : accesses) EXPECT_TRUE(a.interrupts);  // only used before playback
    EXPECT_EQ(gf1().dram_byte(0x3FFFF), 0x5A);

    uint8_t value = 0;
    bool flag_after = false;
    accesses = traced([&] {
        value = gus_peek(0x3FFFF);
        // Read inside the body, straight after the call, to show that gus_peek turned interrupts
        // back on.
        flag_after = platform::interrupt_flag();
    });
    EXPECT_EQ(accesses, Sequence{}.write16(0x43, 0xFFFF).write8(0x44, 0x03).in8(0x107).accesses);
    for (const auto& a : accesses) EXPECT_FALSE(a.interrupts);
    EXPECT_TRUE(flag_after);
    EXPECT_EQ(value, 0x5A);
}

TEST_F(GusDriverTest, SetVoicesWritesTheActiveVoiceCountAndSetsTheRate) {
    detect();
    // The count is held to 14 to 32, then written as count - 1 with the top two bits set: 20 gives
    // 0x13 | 0xC0 = 0xD3, while 4 is treated as 14.
    const struct {
        uint8_t active;
        uint8_t reg;
        uint32_t rate;
    } cases[] = {{4, 0xCD, 44100}, {14, 0xCD, 44100}, {20, 0xD3, 30870}, {32, 0xDF, 19293}, {40, 0xDF, 19293}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.active));
        gus.ActiveVoices = c.active;
        const auto accesses = traced([] { gus_set_voices(); });
        EXPECT_EQ(accesses, Sequence{}.write8(0x0E, c.reg).clear_irq().accesses);
        EXPECT_EQ(card_read8(0, 0x8E), c.reg);
        EXPECT_EQ(gf1().output_rate_hz(), c.rate);
        EXPECT_EQ(gus_output_rate(), c.rate);
    }
}

TEST_F(GusDriverTest, SetFrequencyDividesTheWholeStepByTheRate) {
    detect();
    // The result is step * 1024 / rate, rounded down. Without the cap, 2,000,000 at 32 voices
    // would give about 106,152, too large for the 16-bit register.
    const struct {
        uint8_t active;
        uint32_t step;
        uint16_t fc;
    } cases[] = {
        {4, 1000, 23},         // 1,024,000 / 44,100 = 23.2
        {4, 22050, 512},       {4, 44100, 1024},
        {4, 524288, 12173},    // the whole step: 536,870,912 / 44,100
        {4, 534749, 12416},    // the top of the frequency table
        {32, 534749, 28382},   // 547,582,976 / 19,293
        {4, 1300000, 28665},   // capped at 1,264,170,000
        {32, 2000000, 65524},  // the cap keeps fc within 16 bits at 32 voices
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.active) << " voices, step " << c.step);
        gus.ActiveVoices = c.active;
        // The voice count has to be set first, because it decides the rate the step is divided by.
        run([] { gus_set_voices(); });
        bool flag_after = false;
        const auto accesses = traced([&] {
            gus_set_frequency(9, c.step);
            flag_after = platform::interrupt_flag();
        });
        EXPECT_EQ(accesses, Sequence{}.voice(9).write16(0x01, c.fc).accesses);
        for (const auto& a : accesses) EXPECT_FALSE(a.interrupts);
        EXPECT_TRUE(flag_after);
        EXPECT_EQ(card_read16(9, 0x81), c.fc);
    }
    // Called from an interrupt handler (flag clear), it leaves the flag clear.
    bool flag_after = true;
    run([&] {
        platform::cli();
        gus_set_frequency(1, 1000);
        flag_after = platform::interrupt_flag();
        // Interrupts go back on only after the flag has been sampled, so the body ends as it
        // began.
        platform::sti();
    });
    EXPECT_FALSE(flag_after);
}

TEST_F(GusDriverTest, SetAddressesClearsTheRolloverAndWritesTheThreePairs) {
    detect();
    card_write8(3, 0x0D, 0x07);  // ramp stopped, rollover set
    const auto accesses = traced([] { gus_set_addresses(3, 0x12345, 0xFFFFF, 0x3FFFF); });
    Sequence s;
    s.voice(3).read8(0x8D).write_twice(0x0D, 0x03);
    // The high register takes address >> 7 and the low one the remaining seven bits shifted left
    // by 9: 0x12345 gives 0x0246 and 0x45 << 9 = 0x8A00.
    s.write16(0x0A, 0x0246).write16(0x0B, 0x8A00);
    s.write16(0x02, 0x1FFF).write16(0x03, 0xFE00);
    s.write16(0x04, 0x07FF).write16(0x05, 0xFE00);
    EXPECT_EQ(accesses, s.accesses);
    for (const auto& a : accesses) EXPECT_FALSE(a.interrupts);
    EXPECT_EQ(card_read16(3, 0x8A), 0x0246);
    EXPECT_EQ(card_read16(3, 0x8B), 0x8A00);
    EXPECT_EQ(card_read8(3, 0x8D), 0x03);
}

TEST_F(GusDriverTest, ModeAndStopWriteTheVoiceControlTwice) {
    detect();
    run([] {
        gus_set_addresses(4, 0x100, 0x100, 0x200);
        gus_set_frequency(4, 1000);
    });
    auto accesses = traced([] { gus_set_mode(4, 0x08); });
    EXPECT_EQ(accesses, Sequence{}.voice(4).write_twice(0x00, 0x08).accesses);
    EXPECT_EQ(card_read8(4, 0x80), 0x08);  // running, looping

    card_write8(4, 0x00, 0x28);  // wave interrupt enabled as well
    accesses = traced([] { gus_stop_voice(4); });
    Sequence s;
    // The ramp is stopped before the wave. From 0x28 the stop clears the interrupt bit 0x20, sets
    // the two low bits and keeps the loop bit 0x08, giving 0x0B.
    s.voice(4).read8(0x8D).write_twice(0x0D, 0x03).read8(0x80).write_twice(0x00, 0x0B);
    EXPECT_EQ(accesses, s.accesses);
    for (const auto& a : accesses) EXPECT_FALSE(a.interrupts);
    EXPECT_EQ(card_read8(4, 0x80), 0x0B);
}

TEST_F(GusDriverTest, VolumeAndPanGoStraightToTheirRegisters) {
    detect();
    for (const auto& [volume, value] : {std::pair{0, 0x0000}, {255, 0xFFE0}, {128, 0xEFF0}}) {
        // The init capture copies volume because a C++17 lambda cannot capture a structured
        // binding by name.
        const auto accesses = traced([v = volume] { gus_set_volume(6, uint8_t(v)); });
        EXPECT_EQ(accesses, Sequence{}.voice(6).write16(0x09, uint16_t(value)).accesses);
        EXPECT_EQ(card_read16(6, 0x89), value);
    }
    const auto accesses = traced([] { gus_set_pan(6, 12); });
    EXPECT_EQ(accesses, Sequence{}.voice(6).write8(0x0C, 12).accesses);
    for (const auto& a : accesses) EXPECT_FALSE(a.interrupts);
    EXPECT_EQ(card_read8(6, 0x8C), 12);
}

TEST_F(GusDriverTest, ClearIrqReadsTheFourSources) {
    detect();
    // The order of the reads counts, but the values they return do not.
    EXPECT_EQ(traced([] { gus_clear_irq(); }), Sequence{}.clear_irq().accesses);
}

}  // namespace
}  // namespace zot::testing
