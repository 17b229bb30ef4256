// The player's loaded-module state: the dialog's answers, the song header, the order and
// pattern tables, the instrument tables and the module block. Plain data, one instance
// per run; with the engine's and the drivers' state it is all the player keeps.
#pragma once

#include <stdint.h>

#include "engine/channel_state.h"
#include "output/driver.h"
#include "output/output_state.h"
#include "player/module_block.h"
#include "platform/platform.h"

namespace zot {

enum DeviceKind : uint8_t {
    DeviceUltraSound = 1,
    DeviceSb44Mono = 2,   // "SB 44 mono": surround output, 21739 pairs a second
    DeviceSb22Srnd = 3,   // "SB 22 srnd": mono output, 43478 bytes a second
    DeviceNoSound = 4,
};

struct DeviceConfig {
    uint8_t Device = 0;      // DeviceKind 1..4
    uint16_t BasePort = 0;   // 0x200 + 16 * d
    uint8_t SbIrq = 0;       // 3, 5 or 7
};

// PlayerState values.
enum : uint8_t { PlayerNotLoaded = 0, PlayerLoaded = 1, PlayerPlaying = 2 };

struct SongHeader {
    uint16_t SongLength = 0;
    uint16_t ChannelCount = 0;
    uint16_t PatternCount = 0;
    uint16_t InstrumentCount = 0;
    uint8_t TicksPerRow = 0;
    uint8_t MsPerTick = 0;
};

struct InstrumentTables {
    uint32_t LoopStart[256] = {};
    uint32_t LoopEnd[256] = {};
    uint8_t SampleVolume[256] = {};
    int8_t SampleFinetune[256] = {};
    uint8_t SampleType[256] = {};
    uint8_t SamplePanning[256] = {};
    int8_t RelativeNote[256] = {};
    uint32_t SampleStart[257] = {};
};

struct PlayerData {
    uint8_t PlayerState = PlayerNotLoaded;
    DeviceConfig Config;
    uint32_t HostRequestKb = 0;
    uint16_t ModuleHandle = 0;
    // The loader's 1 KB read buffer and the pattern header read by the unpacker.
    uint8_t ReadBuffer[1024] = {};
    uint8_t PatternHeader[9] = {};

    SongHeader Song;
    uint8_t SongName[20] = {};  // the header's module name, as the file has it
    uint8_t OrderTable[256] = {};
    uint16_t PatternRows[256] = {};  // 1..256
    uint32_t PatternStart[256] = {};
    InstrumentTables Instruments;
    uint32_t SampleBase = 0;
    uint32_t SampleBytes = 0;

    // Flat memory and the module block.
    platform::FarAddress XmsEntry;
    uint16_t XmsHandle = 0;
    uint32_t ModuleBase = 0;
    uint32_t ModuleBlockKb = 0;  // the size asked of the XMS driver

    // Vectors saved by ZOT_play, restored by ZOT_exit.
    platform::InterruptVector SavedTimerVector;
    platform::InterruptVector SavedSbVector;
};

extern PlayerData player;

// Gives the player, the engine and the drivers the state of a program just loaded
// (a test or a second run on the virtual PC starts from it).
void reset_player_state();

}  // namespace zot
