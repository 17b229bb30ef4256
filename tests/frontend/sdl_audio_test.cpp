#if KADMO_HAVE_SDL

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "frontend/live/audio_stream.h"
#include "frontend/live/pacer.h"
#include "machine/clock.h"

namespace {

using frontend::live::AudioRing;
using frontend::live::AudioStream;
using machine::Ticks;

std::vector<int16_t> frames(int first, int count) {
    std::vector<int16_t> f;
    for (int i = 0; i < count; ++i) {
        f.push_back(static_cast<int16_t>(first + i));
        f.push_back(static_cast<int16_t>(-(first + i)));
    }
    return f;
}

TEST(SdlAudioRing, KeepsOrderAcrossTheWrap) {
    AudioRing ring(5);
    EXPECT_EQ(ring.write(frames(1, 3).data(), 3), 3u);
    std::vector<int16_t> out(10);
    EXPECT_EQ(ring.read(out.data(), 2), 2u);
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 4), frames(1, 2));
    EXPECT_EQ(ring.write(frames(4, 4).data(), 4), 4u);  // goes round the end
    EXPECT_EQ(ring.fill(), 5u);
    EXPECT_EQ(ring.read(out.data(), 5), 5u);
    EXPECT_EQ(out, frames(3, 5));
    EXPECT_EQ(ring.underruns(), 0u);
}

TEST(SdlAudioRing, OverflowIsDroppedAndUnderrunsCounted) {
    AudioRing ring(4);
    std::vector<int16_t> out(12, 99);
    // Nothing written yet: silence, but not an underrun.
    EXPECT_EQ(ring.read(out.data(), 2), 0u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(ring.underruns(), 0u);

    EXPECT_EQ(ring.write(frames(1, 6).data(), 6), 4u);
    EXPECT_EQ(ring.dropped_frames(), 2u);
    std::fill(out.begin(), out.end(), 99);
    EXPECT_EQ(ring.read(out.data(), 6), 4u);
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 8), frames(1, 4));
    EXPECT_EQ(std::vector<int16_t>(out.begin() + 8, out.end()), std::vector<int16_t>(4, 0));
    EXPECT_EQ(ring.underruns(), 1u);
    EXPECT_EQ(ring.read(out.data(), 1), 0u);
    EXPECT_EQ(ring.underruns(), 2u);
}

// The machine's thread and the audio device's thread at once, as in the window: every
// frame written comes out once, in order, on the other side (a ThreadSanitizer build
// sees their accesses race if the ring does not order them).
TEST(SdlAudioRing, ProducerAndConsumerThreads) {
    constexpr int Total = 200'000;
    AudioRing ring(1000);
    std::vector<int16_t> received;
    received.reserve(Total * 2);
    std::thread consumer([&] {
        std::vector<int16_t> out(2 * 300);
        size_t chunk = 1;
        while (received.size() < Total * 2u) {
            const size_t n = ring.read(out.data(), std::min(chunk, ring.fill()));
            received.insert(received.end(), out.begin(), out.begin() + static_cast<long>(n) * 2);
            chunk = (chunk + 37) % 300 + 1;  // 1 to 300 frames
            if (n == 0) std::this_thread::yield();
        }
    });
    int sent = 0;
    int chunk = 1;
    while (sent < Total) {
        const int n = std::min(chunk, Total - sent);
        const std::vector<int16_t> f = frames(sent, n);
        sent += static_cast<int>(ring.write(f.data(), static_cast<size_t>(n)));
        chunk = (chunk + 53) % 500 + 1;
        if (ring.fill() == ring.capacity()) std::this_thread::yield();
    }
    consumer.join();
    ASSERT_EQ(received.size(), Total * 2u);
    std::vector<int16_t> expected;
    for (int first = 0; first < Total; first += 10'000) {
        const std::vector<int16_t> f = frames(first, 10'000);
        expected.insert(expected.end(), f.begin(), f.end());
    }
    EXPECT_EQ(received, expected);
    EXPECT_EQ(ring.frames_read(), static_cast<uint64_t>(Total));
    EXPECT_EQ(ring.underruns(), 0u);
}

TEST(SdlAudioDecode, CardFormatsToStereo) {
    std::vector<float> out;
    const uint8_t u8[] = {0x80, 0xFF, 0x00};
    frontend::live::decode_frames({22050, 1, machine::SampleFormat::Unsigned8}, u8, 3, out);
    EXPECT_EQ(out, (std::vector<float>{0, 0, 127 / 128.0f, 127 / 128.0f, -1, -1}));
    // Little-endian 16-bit left/right; a trailing part frame is left out.
    const uint8_t s16[] = {0x00, 0x80, 0x00, 0x40, 0xFF, 0xFF, 0x00, 0x00, 0x12};
    frontend::live::decode_frames({44100, 2, machine::SampleFormat::Signed16}, s16, sizeof s16, out);
    EXPECT_EQ(out, (std::vector<float>{-1, 0.5f, -1 / 32768.0f, 0}));
}

constexpr uint32_t DeviceRate = 48000;
constexpr double LeadMs = 70;

// Takes from the ring what a device playing at DeviceRate takes in `duration`.
void play(AudioRing& ring, Ticks duration, double& owed) {
    owed += machine::ticks_to_seconds(duration) * DeviceRate;
    std::vector<int16_t> out(static_cast<size_t>(owed) * 2 + 2);
    ring.read(out.data(), static_cast<size_t>(owed));
    owed -= static_cast<size_t>(owed);
}

// No card output at all (the setup dialog): the gap is filled with silence as virtual
// time passes, so the device never runs dry and the sound heard stays the lead behind.
TEST(SdlAudioStream, SilentMachineNeverUnderruns) {
    AudioRing ring(DeviceRate);
    AudioStream stream(ring, DeviceRate, LeadMs, 10);
    machine::RationalPeriod refresh(70'086, 1'000);
    Ticks now = 0;
    stream.start(now);
    EXPECT_EQ(ring.fill(), 3360u);  // 70 ms at 48 kHz
    double owed = 0;
    for (int i = 0; i < 700; ++i) {  // 10 s
        const Ticks step = refresh.next();
        play(ring, step, owed);
        now += step;
        stream.refresh(now);
    }
    EXPECT_EQ(ring.underruns(), 0u);
    // The ring holds the lead less what the card may still hand over (25 ms).
    EXPECT_NEAR(static_cast<double>(ring.fill()), 48.0 * (LeadMs - 25), 48.0 * 15);
    EXPECT_NEAR(machine::ticks_to_seconds(stream.heard_behind(now)) * 1000, LeadMs + 10, 15);
    EXPECT_NEAR(stream.adjust(), 1.0, 0.001);
}

// A card that plays at the device's rate: its frames fill the ring in time order; a gap
// before a batch becomes silence; frames on time already filled are dropped.
TEST(SdlAudioStream, FramesFollowVirtualTime) {
    AudioRing ring(DeviceRate * 2);
    AudioStream stream(ring, DeviceRate, LeadMs, 0);
    stream.start(0);
    stream.audio_format({DeviceRate, 2, machine::SampleFormat::Signed16});
    const std::vector<uint8_t> batch(4800 * 4, 0x10);  // 100 ms of frames
    const Ticks ms = machine::UnitsPerMillisecond;
    stream.audio_frames(batch.data(), batch.size(), 0);
    EXPECT_EQ(stream.stream_end(), 100 * ms);
    std::vector<int16_t> played(ring.fill() * 2);
    ring.read(played.data(), ring.fill());
    // 50 ms later than the end: 2400 frames of silence, then the batch.
    const size_t before = ring.fill();
    stream.audio_frames(batch.data(), batch.size(), 150 * ms);
    EXPECT_EQ(stream.stream_end(), 250 * ms);
    EXPECT_NEAR(static_cast<double>(ring.fill() - before), 2400 + 4800, 64);
    // A batch that lies wholly on sound the stream already has adds nothing.
    const size_t full = ring.fill();
    stream.audio_frames(batch.data(), batch.size(), 100 * ms);
    EXPECT_EQ(ring.fill(), full);
    EXPECT_EQ(stream.stream_end(), 250 * ms);
}

TEST(SdlPacer, VirtualTimeAsWallTime) {
    using frontend::live::ticks_to_ns;
    EXPECT_EQ(ticks_to_ns(machine::ClockRateHz), 1'000'000'000);
    EXPECT_EQ(ticks_to_ns(machine::UnitsPerMillisecond), 1'000'000);
    EXPECT_EQ(ticks_to_ns(machine::UnitsPerPitTick), 838);  // 1 / 1,193,182 Hz = 838.1 ns
    // One display refresh at 70.086 Hz: 8,512,270,638 units = 14,268,184.7 ns.
    machine::RationalPeriod refresh(70'086, 1'000);
    const Ticks period = refresh.next();
    EXPECT_EQ(period, 8'512'270'638u);
    EXPECT_EQ(ticks_to_ns(period), 14'268'184);
    // An hour of virtual time does not wrap or lose precision.
    EXPECT_EQ(ticks_to_ns(3600 * machine::ClockRateHz), 3'600'000'000'000);
}

TEST(SdlPacer, SleepsUntilDueAndStartsAgainWhenFarBehind) {
    frontend::live::Pacer pacer;
    const Ticks ms = machine::UnitsPerMillisecond;
    const frontend::live::WallNs wall0 = 5'000'000'000;
    // The first refresh anchors the two clocks.
    EXPECT_EQ(pacer.due(1000 * ms, wall0), wall0);
    // 14 ms of virtual time later is due 14 ms of wall time later, however early we ask.
    EXPECT_EQ(pacer.due(1014 * ms, wall0 + 1'000'000), wall0 + 14'000'000);
    // Late by up to MaxLag: still due at its time (the machine catches up, unpaced).
    EXPECT_EQ(pacer.due(1028 * ms, wall0 + 28'000'000 + frontend::live::Pacer::MaxLag),
              wall0 + 28'000'000);
    EXPECT_EQ(pacer.restarts(), 0u);
    // Later than that: start again from the present.
    const frontend::live::WallNs late = wall0 + 42'000'000 + frontend::live::Pacer::MaxLag + 1;
    EXPECT_EQ(pacer.due(1042 * ms, late), late);
    EXPECT_EQ(pacer.restarts(), 1u);
    EXPECT_EQ(pacer.due(1056 * ms, late), late + 14'000'000);
    // The wall time of any virtual time by the present anchor, before it too; asking
    // does not anchor anew.
    EXPECT_EQ(pacer.wall_of(1142 * ms), late + 100'000'000);
    EXPECT_EQ(pacer.wall_of(1000 * ms), late - 42'000'000);
    EXPECT_EQ(pacer.due(1070 * ms, late), late + 28'000'000);
    EXPECT_EQ(frontend::live::Pacer{}.wall_of(1000 * ms), 0);
}

}  // namespace

#endif  // KADMO_HAVE_SDL
