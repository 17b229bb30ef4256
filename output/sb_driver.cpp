// The Sound Blaster driver: DSP reset and set-up, command writes, and the 50-byte
// single-cycle high-speed DMA blocks that alternate between the two DmaHalfs.
#include "player/player_state.h"
#include "output/driver.h"
#include "output/sb.h"
#include "player/pc_ports.h"
#include "platform/platform.h"
#include "platform/program_memory.h"

namespace zot {

namespace {

// Card ports, relative to the base port.
inline constexpr uint16_t MixerIndexPort = 0x4;
inline constexpr uint16_t MixerDataPort = 0x5;
inline constexpr uint16_t DspResetPort = 0x6;
inline constexpr uint16_t DspReadDataPort = 0xA;
inline constexpr uint16_t DspWritePort = 0xC;  // read: write status
inline constexpr uint16_t DspReadStatusPort = 0xE;
inline constexpr uint8_t StatusBit = 0x80;
inline constexpr uint8_t DspResetAnswer = 0xAA;
// Bounds each of the two polling loops in sb_reset, so a port with no card behind it gives the
// result 1 instead of a hang.
inline constexpr int DspPollLimit = 200;

inline constexpr uint8_t DspSpeakerOn = 0xD1;
inline constexpr uint8_t DspSpeakerOff = 0xD3;
inline constexpr uint8_t DspHaltDma = 0xD0;  // 8-bit DMA
inline constexpr uint8_t DspTimeConstant = 0x40;
// Both devices use this byte rate. Surround output spends two bytes on each mixed sample, which
// gives 43478 / 2 = 21739 samples per second.
inline constexpr uint8_t TimeConstant43478 = 0xE9;  // 1,000,000 / (256 - 233)
inline constexpr uint8_t DspBlockLength = 0x48;
inline constexpr uint8_t DspHighSpeedOutput = 0x91;

inline constexpr uint8_t MixerOutputRegister = 0x0E;
inline constexpr uint8_t MixerStereoFilterOff = 0x22;
inline constexpr uint8_t MixerMonoFilterOff = 0x20;

// DMA controller, channel 1.
inline constexpr uint16_t DmaAddressPort = 0x02;
inline constexpr uint16_t DmaCountPort = 0x03;
inline constexpr uint16_t DmaMaskPort = 0x0A;
inline constexpr uint16_t DmaModePort = 0x0B;
inline constexpr uint16_t DmaFlipFlopPort = 0x0C;
inline constexpr uint16_t DmaPagePort = 0x83;
inline constexpr uint8_t DmaMaskChannel1 = 5;
inline constexpr uint8_t DmaUnmaskChannel1 = 1;
// Single transfers from memory to the card with no auto-initialise: the channel stops after one
// block, so sb_start_block must program it again each time.
inline constexpr uint8_t DmaSingleReadChannel1 = 0x49;
inline constexpr uint8_t BlockLengthMinusOne = DmaHalfBytes - 1;  // 49

uint16_t card_port(uint16_t offset) { return static_cast<uint16_t>(player.Config.BasePort + offset); }

// With its flags at 0 a voice lacks MixActive, so mix_fill skips it until sb_voice_update handles
// a trigger.
void clear_mix_voices() {
    for (int v = 0; v < MaxChannels; ++v) {
        mix.MixVoiceFlags[v] = 0;
        mix.MixPosition[v] = 0;
        mix.MixLoopStart[v] = 0;
        mix.MixEnd[v] = 0;
        mix.MixFraction[v] = 0;
        mix.MixStep[v] = 0;
    }
}

uint8_t irq_bit() { return static_cast<uint8_t>(1u << player.Config.SbIrq); }
uint8_t vector() { return pc::irq_vector(player.Config.SbIrq); }

// ZOT_play, interrupts disabled: the block-done handler on the IRQ's vector, the first
// fill asked for, the mixer's volume table.
void sb_install() {
    player.SavedSbVector = platform::dos_get_vector(vector());
    platform::dos_set_vector(vector(), platform::InterruptVector{&sb_block_done});
    mix.DmaFlags |= FillPending;
    build_mix_volume_table();
}

// ZOT_exit, interrupts disabled: the old handler back, the IRQ masked, the DSP halted.
void sb_stop() {
    platform::dos_set_vector(vector(), player.SavedSbVector);
    const uint8_t mask = platform::in8(pc::PicMaskPort);
    platform::out8(pc::PicMaskPort, static_cast<uint8_t>(mask | irq_bit()));
    sb_write_dsp(DspHaltDma);
    sb_write_dsp(DspSpeakerOff);
}

uint16_t sb44_detect() { return sb_reset(SbSurroundOutput); }
uint16_t sb22_detect() { return sb_reset(SbMonoOutput); }

}  // namespace

// Both kinds are one card and one mixer; they differ in the mixer's output only.
const OutputDriver Sb44MonoDriver = {
    sb44_detect,    driver_no_sample_memory, driver_nothing,   driver_nothing,
    sb_install,     sb_start_block,          sb_stop,          driver_nothing,
    sb_voice_update, sb_set_step,            driver_no_volume, mix_fill,
};
const OutputDriver Sb22SrndDriver = {
    sb22_detect,    driver_no_sample_memory, driver_nothing,   driver_nothing,
    sb_install,     sb_start_block,          sb_stop,          driver_nothing,
    sb_voice_update, sb_set_step,            driver_no_volume, mix_fill,
};

uint16_t sb_reset(SbOutput output) {
    platform::out8(card_port(DspResetPort), 1);
    // The DSP needs the reset line held for a few microseconds.
    volatile uint16_t delay = 0;
    while (delay < 1000) delay = static_cast<uint16_t>(delay + 1);
    platform::out8(card_port(DspResetPort), 0);

    bool answered = false;
    for (int i = 0; i < DspPollLimit && !answered; ++i)
        answered = (platform::in8(card_port(DspReadStatusPort)) & StatusBit) != 0;
    if (!answered) return 1;
    answered = false;
    for (int i = 0; i < DspPollLimit && !answered; ++i)
        answered = platform::in8(card_port(DspReadDataPort)) == DspResetAnswer;
    if (!answered) return 1;

    // Straight after a reset the DSP takes a byte without a look at its write status.
    platform::out8(card_port(DspWritePort), DspSpeakerOn);
    platform::out8(card_port(MixerIndexPort), MixerOutputRegister);
    if (output == SbSurroundOutput) {
        platform::out8(card_port(MixerDataPort), MixerStereoFilterOff);
        mix.MixRate = MixRateSurround;
        mix.MixSurround = 1;
    } else {
        platform::out8(card_port(MixerDataPort), MixerMonoFilterOff);
        mix.MixRate = MixRateMono;
        mix.MixSurround = 0;
    }
    sb_write_dsp(DspTimeConstant);
    sb_write_dsp(TimeConstant43478);
    clear_mix_voices();

    // Both halves start as silence, as the program's image carries them.
    for (uint16_t i = 0; i < program_memory::DmaBufferSize; ++i)
        platform::data_write8(static_cast<uint16_t>(program_memory::DmaBuffer + i), 0x80);
    return 0;
}

// The wait for the busy bit to clear has no limit, so call this only once sb_reset has found a
// DSP.
void sb_write_dsp(uint8_t value) {
    while (platform::in8(card_port(DspWritePort)) & StatusBit) {
    }
    platform::out8(card_port(DspWritePort), value);
}

void sb_start_block() {
    const uint16_t half = (mix.DmaFlags & PlayHalf) ? DmaHalfBytes : 0;
    const uint32_t physical =
        static_cast<uint32_t>(platform::program_segment()) * 16u + program_memory::DmaBuffer + half;

    platform::out8(DmaMaskPort, DmaMaskChannel1);
    platform::out8(DmaFlipFlopPort, 0);
    platform::out8(DmaModePort, DmaSingleReadChannel1);
    platform::out8(DmaAddressPort, static_cast<uint8_t>(physical));
    platform::out8(DmaAddressPort, static_cast<uint8_t>(physical >> 8));
    platform::out8(DmaPagePort, static_cast<uint8_t>(physical >> 16));
    platform::out8(DmaCountPort, BlockLengthMinusOne);
    platform::out8(DmaCountPort, 0);
    platform::out8(DmaMaskPort, DmaUnmaskChannel1);

    // The IRQ is unmasked at the interrupt controller on every block.
    const uint8_t mask = platform::in8(pc::PicMaskPort);
    platform::out8(pc::PicMaskPort, static_cast<uint8_t>(mask & ~irq_bit()));

    sb_write_dsp(DspBlockLength);
    sb_write_dsp(BlockLengthMinusOne);
    sb_write_dsp(0);
    sb_write_dsp(DspHighSpeedOutput);
}

void sb_block_done() {
    (void)platform::in8(card_port(DspReadStatusPort));  // acknowledges the card
    mix.DmaFlags = static_cast<uint8_t>((mix.DmaFlags ^ PlayHalf) | FillPending);
    sb_start_block();
    platform::out8(pc::PicCommandPort, pc::EndOfInterrupt);
}

}  // namespace zot
