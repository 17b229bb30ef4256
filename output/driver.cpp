// The choice of output driver, the table of "No sound", and what the drivers share.
#include "output/driver.h"

#include "player/player_state.h"

namespace zot {

uint16_t driver_found() { return 0; }
uint32_t driver_no_sample_memory() { return 0; }
void driver_nothing() {}
void driver_no_voice(uint8_t) {}
void driver_no_pitch(uint8_t, uint32_t) {}
void driver_no_volume(uint8_t, uint8_t) {}

// No sound: nothing to detect or drive; the song still advances.
const OutputDriver NoSoundDriver = {
    driver_found,    driver_no_sample_memory, driver_nothing,  driver_nothing,
    driver_nothing,  driver_nothing,          driver_nothing,  driver_nothing,
    driver_no_voice, driver_no_pitch,         driver_no_volume, driver_nothing,
};

const OutputDriver* driver = &NoSoundDriver;

const OutputDriver& output_driver(uint8_t device) {
    // In DeviceKind order.
    static const OutputDriver* const Drivers[] = {&UltraSoundDriver, &Sb44MonoDriver, &Sb22SrndDriver,
                                                  &NoSoundDriver};
    if (device < DeviceUltraSound || device > DeviceNoSound) return NoSoundDriver;
    return *Drivers[device - DeviceUltraSound];
}

SampleExtent sample_extent(uint8_t instrument) {
    const InstrumentTables& t = player.Instruments;
    const uint8_t i = instrument;
    const uint8_t type = t.SampleType[i];
    SampleExtent e;
    e.Length = t.SampleStart[i + 1] > t.SampleStart[i] ? t.SampleStart[i + 1] - t.SampleStart[i] : 0;
    e.End = e.Length;
    if (type != 0 && type != 16 && t.LoopEnd[i] < e.Length) e.End = t.LoopEnd[i];
    e.LoopStart = t.LoopStart[i] < e.End ? t.LoopStart[i] : e.End;
    if (e.LoopStart == e.Length && e.Length > 0) e.LoopStart = e.Length - 1;
    return e;
}

}  // namespace zot
