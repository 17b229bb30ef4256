// The UltraSound driver: every access goes to the GF1's ports relative to the base port
// that the setup dialog chose.
#include "player/player_state.h"
#include "output/driver.h"
#include "output/gus.h"
#include "platform/platform.h"

namespace zot {

namespace {

// Port offsets from the base port.
constexpr uint16_t IrqStatusPort = 0x006;
constexpr uint16_t MidiControlPort = 0x100;
constexpr uint16_t VoiceSelectPort = 0x102;
constexpr uint16_t RegisterSelectPort = 0x103;
constexpr uint16_t Data16Port = 0x104;
constexpr uint16_t Data8Port = 0x105;
constexpr uint16_t DramDataPort = 0x107;

// Registers.
enum : uint8_t {
    RegVoiceControl = 0x00,
    RegFrequency = 0x01,
    RegLoopStartHigh = 0x02,
    RegLoopStartLow = 0x03,
    RegEndHigh = 0x04,
    RegEndLow = 0x05,
    RegVolume = 0x09,
    RegPositionHigh = 0x0A,
    RegPositionLow = 0x0B,
    RegPan = 0x0C,
    RegRampControl = 0x0D,
    RegActiveVoices = 0x0E,
    ReadOffset = 0x80,  // voice registers are read under their number + 0x80
    RegDmaControl = 0x41,
    RegDramLow = 0x43,
    RegDramHigh = 0x44,
    RegTimerControl = 0x45,
    RegSamplingControl = 0x49,
    RegReset = 0x4C,
    RegIrqSource = 0x8F,
};

// Voice control and ramp control bits.
enum : uint8_t { ControlStopped = 0x01, ControlStop = 0x02, RampRollover = 0x04, ControlIrqEnable = 0x20,
                 ControlIrqPending = 0x80 };
// Reset register bits.
enum : uint8_t { ResetRun = 0x01, ResetDacEnable = 0x02 };

// Keeps the frequency control value within 16 bits at every rate (19293 Hz at 32 voices).
constexpr uint32_t StepTimes1024Cap = 1'264'170'000u;

struct RateTableData {
    uint16_t Hz[GusMaxVoices - GusMinVoices + 1];
};
constexpr RateTableData build_rate_table() {
    RateTableData t{};
    for (uint32_t n = GusMinVoices; n <= GusMaxVoices; ++n) t.Hz[n - GusMinVoices] = uint16_t(617'400u / n);
    return t;
}

// Exponent e + 8 for e = floor(log2 v), and the fraction of v above 2^e as the 8-bit
// mantissa; one step (0x10) lower at the powers of two.
struct VolumeTableData {
    uint16_t Entries[256];
};
constexpr VolumeTableData build_volume_table() {
    VolumeTableData t{};
    t.Entries[0] = 0;
    for (uint32_t v = 1; v < 256; ++v) {
        uint32_t e = 0;
        while ((2u << e) <= v) ++e;
        const uint32_t power = 1u << e;
        uint32_t entry = 0x1000u * (e + 8) + (v - power) * (0x1000u / power);
        if (v == power) entry -= 0x10;
        t.Entries[v] = uint16_t(entry);
    }
    return t;
}

constexpr RateTableData RateTable = build_rate_table();
constexpr VolumeTableData VolumeTable = build_volume_table();
static_assert(RateTable.Hz[0] == 44100 && RateTable.Hz[1] == 41160 && RateTable.Hz[2] == 38587 &&
              RateTable.Hz[28 - 14] == 22050 && RateTable.Hz[32 - 14] == 19293);
static_assert(VolumeTable.Entries[1] == 0x7FF0 && VolumeTable.Entries[3] == 0x9800 &&
              VolumeTable.Entries[128] == 0xEFF0 && VolumeTable.Entries[255] == 0xFFE0);

uint16_t port(uint16_t offset) { return uint16_t(player.Config.BasePort + offset); }

void select_voice(uint8_t voice) { platform::out8(port(VoiceSelectPort), voice); }
void select_register(uint8_t reg) { platform::out8(port(RegisterSelectPort), reg); }
void write8(uint8_t reg, uint8_t value) {
    select_register(reg);
    platform::out8(port(Data8Port), value);
}
void write16(uint8_t reg, uint16_t value) {
    select_register(reg);
    platform::out16(port(Data16Port), value);
}
uint8_t read8(uint8_t reg) {
    select_register(reg);
    return platform::in8(port(Data8Port));
}

// The voice control and ramp control registers change themselves as the chip acts on
// them: the value is written twice, with a pause between, and no new register select.
void write_self_modifying(uint8_t reg, uint8_t value) {
    select_register(reg);
    platform::out8(port(Data8Port), value);
    gus_delay();
    platform::out8(port(Data8Port), value);
}

// The three address register pairs: high part = address bits 7-19 in bits 0-12, low part
// = address bits 0-6 in bits 9-15 (bits 0-8, the position's fraction, written 0).
uint16_t address_high(uint32_t address) { return uint16_t((address >> 7) & 0x1FFF); }
uint16_t address_low(uint32_t address) { return uint16_t((address & 0x7F) << 9); }

void set_dram_address(uint32_t address) {
    write16(RegDramLow, uint16_t(address));
    write8(RegDramHigh, uint8_t(address >> 16));
}

// Clears the rollover bit of the voice's ramp control.
void clear_rollover() {
    const uint8_t ramp = read8(RegRampControl + ReadOffset);
    write_self_modifying(RegRampControl, uint8_t(ramp & ~RampRollover));
}

uint8_t voice_count() {
    uint8_t n = gus.ActiveVoices;
    if (n < GusMinVoices) n = GusMinVoices;
    // The card has 32 voices; a larger count would spill into the register's other bits.
    if (n > GusMaxVoices) n = GusMaxVoices;
    return n;
}

// ZOT_play: the active-voice count, then every voice silent.
void gus_prepare() {
    gus_set_voices();
    gus_silence_all();
}

}  // namespace

// The card mixes by itself: nothing to install, start, stop or do on a tick.
const OutputDriver UltraSoundDriver = {
    gus_detect,       gus_capacity,      gus_upload_samples, gus_prepare,
    driver_nothing,   driver_nothing,    driver_nothing,     gus_silence_all,
    gus_voice_update, gus_set_frequency, gus_set_volume,     driver_nothing,
};

const uint16_t (&GusRateTable)[GusMaxVoices - GusMinVoices + 1] = RateTable.Hz;
const uint16_t (&GusVolumeTable)[256] = VolumeTable.Entries;

uint16_t gus_output_rate() { return GusRateTable[voice_count() - GusMinVoices]; }

uint32_t gus_capacity() {
    return gus.GusMemoryKb != 0 ? uint32_t(gus.GusMemoryKb) * 1024u : 1024u * 1024u;
}

void gus_delay() {
    for (int i = 0; i < 10; ++i) (void)platform::in8(port(DramDataPort));
}

void gus_clear_irq() {
    (void)platform::in8(port(IrqStatusPort));
    (void)read8(RegDmaControl);
    (void)read8(RegSamplingControl);
    (void)read8(RegIrqSource);
}

uint8_t gus_peek(uint32_t address) {
    const bool flags = platform::save_flags_and_disable();
    set_dram_address(address);
    const uint8_t value = platform::in8(port(DramDataPort));
    platform::restore_flags(flags);
    return value;
}

// Used only before the timer handler is installed, so it leaves the interrupt flag alone.
void gus_poke(uint32_t address, uint8_t value) {
    set_dram_address(address);
    platform::out8(port(DramDataPort), value);
}

uint16_t gus_detect() {
    write8(RegReset, 0);
    gus_delay();
    gus_delay();
    write8(RegReset, ResetRun);
    gus_delay();
    gus_delay();

    gus_poke(0, 0x55);
    gus_poke(1, 0xAA);
    if (gus_peek(0) != 0x55) return 1;
    if (gus_peek(1) != 0xAA) return 1;
    gus_poke(0, 0);
    gus_poke(1, 0);

    const bool flags = platform::save_flags_and_disable();
    write8(RegReset, 0);
    for (int i = 0; i < 10; ++i) gus_delay();
    write8(RegReset, ResetRun);
    for (int i = 0; i < 10; ++i) gus_delay();

    platform::out8(port(MidiControlPort), 3);
    for (int i = 0; i < 10; ++i) gus_delay();
    platform::out8(port(MidiControlPort), 0);

    write8(RegDmaControl, 0);
    write8(RegTimerControl, 0);
    write8(RegSamplingControl, 0);

    for (uint8_t voice = 0; voice < 32; ++voice) {
        select_voice(voice);
        write_self_modifying(RegVoiceControl, ControlStopped | ControlStop);
        write_self_modifying(RegRampControl, ControlStopped | ControlStop);
        for (int i = 0; i < 4; ++i) gus_delay();
    }
    gus_clear_irq();
    write8(RegReset, ResetRun | ResetDacEnable);
    platform::restore_flags(flags);

    // Memory size: 0x55 at the last byte of a candidate size, 0xAA at the last byte of
    // the next smaller one; a card without the candidate's bank reads the 0xAA back.
    struct SizeTest {
        uint32_t last;
        uint32_t smaller_last;
        uint16_t kb;
    };
    constexpr SizeTest tests[] = {{0xFFFFF, 0xBFFFF, 1024}, {0xBFFFF, 0x7FFFF, 768}, {0x7FFFF, 0x3FFFF, 512}};
    gus.GusMemoryKb = 256;
    for (const SizeTest& test : tests) {
        gus_poke(test.last, 0x55);
        gus_poke(test.smaller_last, 0xAA);
        if (gus_peek(test.last) == 0x55) {
            gus.GusMemoryKb = test.kb;
            break;
        }
    }
    return 0;
}

void gus_set_voices() {
    write8(RegActiveVoices, uint8_t(0xC0 | (voice_count() - 1)));
    gus_clear_irq();
}

void gus_set_frequency(uint8_t voice, uint32_t step_hz) {
    const bool flags = platform::save_flags_and_disable();
    select_voice(voice);
    // The whole step enters the product (64 bits), so the table's top steps of 524,288 Hz
    // and more keep their pitch up to the cap instead of losing their high bits.
    const uint64_t product = uint64_t(step_hz) * 1024u;
    const uint32_t x = product > StepTimes1024Cap ? StepTimes1024Cap : uint32_t(product);
    const uint32_t fc = x / gus_output_rate();
    write16(RegFrequency, uint16_t(fc));
    platform::restore_flags(flags);
}

void gus_set_addresses(uint8_t voice, uint32_t start, uint32_t loop_start, uint32_t end) {
    const bool flags = platform::save_flags_and_disable();
    select_voice(voice);
    clear_rollover();
    write16(RegPositionHigh, address_high(start));
    write16(RegPositionLow, address_low(start));
    write16(RegLoopStartHigh, address_high(loop_start));
    write16(RegLoopStartLow, address_low(loop_start));
    write16(RegEndHigh, address_high(end));
    write16(RegEndLow, address_low(end));
    platform::restore_flags(flags);
}

void gus_set_mode(uint8_t voice, uint8_t mode) {
    const bool flags = platform::save_flags_and_disable();
    select_voice(voice);
    write_self_modifying(RegVoiceControl, mode);
    platform::restore_flags(flags);
}

void gus_stop_voice(uint8_t voice) {
    const bool flags = platform::save_flags_and_disable();
    select_voice(voice);
    clear_rollover();
    uint8_t control = read8(RegVoiceControl + ReadOffset);
    control = uint8_t((control & ~(ControlIrqEnable | ControlIrqPending)) | ControlStopped | ControlStop);
    write_self_modifying(RegVoiceControl, control);
    platform::restore_flags(flags);
}

void gus_set_volume(uint8_t voice, uint8_t volume) {
    const bool flags = platform::save_flags_and_disable();
    select_voice(voice);
    write16(RegVolume, GusVolumeTable[volume]);
    platform::restore_flags(flags);
}

void gus_set_pan(uint8_t voice, uint8_t pan) {
    const bool flags = platform::save_flags_and_disable();
    select_voice(voice);
    write8(RegPan, pan);
    platform::restore_flags(flags);
}

}  // namespace zot
