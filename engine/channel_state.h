// The playback engine's run-time state: 32 channels as parallel arrays, and the song
// position. Written by the row reader, the effects and the tick scheduler; read by the
// output drivers and ZOT_get_position.
#pragma once

#include <stdint.h>

namespace zot {

inline constexpr int MaxChannels = 32;

// ChangeFlags bits: what the row just read changed on a channel.
enum : uint8_t { Trigger = 1, StepChanged = 2, VolumeChanged = 4, PanChanged = 8 };
// EffectFlags bits: which per-tick effects run during the current row.
enum : uint8_t { VolumeSlide = 1, VolumeSlideUp = 2, Arpeggio = 4, PitchSlide = 8, PitchSlideUp = 16 };

struct ChannelState {
    uint8_t ChangeFlags[MaxChannels] = {};
    uint8_t Instrument[MaxChannels] = {};
    uint8_t Note[MaxChannels] = {};
    uint8_t Volume[MaxChannels] = {};
    uint8_t Pan[MaxChannels] = {};
    uint8_t SampleOffset[MaxChannels] = {};
    uint32_t Step[MaxChannels] = {};
    int16_t PitchOffset[MaxChannels] = {};
    uint16_t SlideUpSpeed[MaxChannels] = {};
    uint16_t SlideDownSpeed[MaxChannels] = {};
    uint32_t ArpStep1[MaxChannels] = {};
    uint32_t ArpStep2[MaxChannels] = {};
    uint8_t FineVolumeMemory[MaxChannels] = {};
    uint8_t EffectFlags[MaxChannels] = {};
    uint8_t VolumeSlideAmount[MaxChannels] = {};
};

struct SongState {
    uint8_t Playing = 0;
    uint8_t TickCountdown = 0;
    uint8_t InterruptCountdown = 0;
    uint16_t Row = 0;  // 0..255: wide so that the end test of a 256-row pattern holds
    uint16_t CurrentPattern = 0;
    uint16_t OrderPosition = 0;
    uint32_t PlayedInterrupts = 0;  // timer interrupts since Playing was set
};

// FrequencyTable: 7680 playback frequencies in Hz, one per 1/64 semitone from C-0.
inline constexpr int FrequencyTableSize = 7680;
struct FrequencyTableData {
    uint32_t Entries[FrequencyTableSize] = {};
};

// The engine's state, one instance per run (player/player_state.h resets it).
extern ChannelState channels;
extern SongState song;
extern FrequencyTableData FrequencyTable;

}  // namespace zot
