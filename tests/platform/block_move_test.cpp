// The block move of 32-bit words against the loop of word reads and writes it stands
// for: the same clock, the same frames at every display refresh, the same memory seen by
// every interrupt handler that comes between two words, the same fault.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/sinks.h"
#include "machine/vga.h"
#include "platform/emulated/binding.h"
#include "platform/platform.h"
#include "tests/machine/machine_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using platform::MoveDirection;

constexpr uint32_t HostArea = 0x200000;
constexpr uint32_t Screen = machine::FrameBufferAddress;

struct FrameLog : machine::VideoSink {
    std::vector<std::pair<machine::Ticks, Bytes>> frames;
    void display_refresh(const machine::VgaState& vga, machine::Ticks at) override {
        frames.emplace_back(at, vga.pixels ? Bytes(vga.pixels, vga.pixels + machine::FrameBufferBytes) : Bytes{});
    }
};

// What one run showed: every refresh's frame, the time of every timer interrupt and
// the bytes of both blocks that its handler saw, the clock at the start and end of each
// move and at the end, the blocks at the end and the fault, if any.
struct Trace {
    std::vector<std::pair<machine::Ticks, Bytes>> frames;
    std::vector<std::pair<machine::Ticks, Bytes>> interrupts;
    std::vector<std::pair<machine::Ticks, machine::Ticks>> moves;
    machine::Ticks end = 0;
    Bytes source;
    Bytes destination;
    std::string fault;
};

struct Case {
    const char* what;
    uint32_t destination;
    uint32_t source;
    uint32_t words;
    MoveDirection direction;
    int moves;  // one after the other
};

// The timer handler's view: both blocks as they are, and a counter it writes into the
// middle of the source, so that a word moved after an interrupt carries a value that one
// moved before it does not.
const Case* g_case = nullptr;
std::vector<std::pair<machine::Ticks, Bytes>>* g_interrupts = nullptr;
uint32_t g_ticks = 0;

Bytes block(machine::Machine& m, uint32_t address, uint32_t words) {
    Bytes bytes(4 * words);
    for (uint32_t i = 0; i < bytes.size() && address + i < m.memory().size(); ++i) bytes[i] = m.memory().read8(address + i);
    return bytes;
}

void timer_handler() {
    machine::Machine& m = platform::bound_machine();
    Bytes seen = block(m, g_case->source, g_case->words);
    const Bytes destination = block(m, g_case->destination, g_case->words);
    seen.insert(seen.end(), destination.begin(), destination.end());
    g_interrupts->emplace_back(m.now(), std::move(seen));
    platform::flat_write32(g_case->source + 4 * (g_case->words / 2), 0xC0DE0000u + ++g_ticks);
    platform::out8(0x20, 0x20);
}

void word_loop(const Case& c) {
    for (uint32_t i = 0; i < c.words; ++i) {
        const uint32_t w = c.direction == MoveDirection::Down ? c.words - 1 - i : i;
        platform::flat_write32(c.destination + 4 * w, platform::flat_read32(c.source + 4 * w));
    }
}

Trace run(const Case& c, bool block_move) {
    machine::Machine m;
    FrameLog frames;
    m.set_video_sink(&frames);
    Trace result;
    g_case = &c;
    g_interrupts = &result.interrupts;
    g_ticks = 0;
    try {
        platform::run_program(m, [&] {
            machine_test::enter_flat_mode();
            platform::bios_set_video_mode(machine::Vga::Mode13h);
            for (uint32_t i = 0; i < 4 * c.words; ++i)
                platform::flat_write8(c.source + i, static_cast<uint8_t>(i * 7 + i / 251));
            const bool was = platform::save_flags_and_disable();
            platform::dos_set_vector(0x08, {&timer_handler});
            platform::out8(0x40, 1193 & 0xFF);  // 1 ms
            platform::out8(0x40, 1193 >> 8);
            platform::restore_flags(was);
            platform::halt();  // the boot count's long first period; from here on every 1 ms
            for (int n = 0; n < c.moves; ++n) {
                const machine::Ticks start = m.now();
                if (block_move)
                    platform::flat_move32(c.destination, c.source, c.words, c.direction);
                else
                    word_loop(c);
                result.moves.emplace_back(start, m.now());
            }
        });
    } catch (const machine::MachineFault& fault) {
        result.fault = fault.what();
    }
    result.frames = frames.frames;
    result.end = m.now();
    result.source = block(m, c.source, c.words);
    result.destination = block(m, c.destination, c.words);
    return result;
}

TEST(BlockMove, KeepsTheWordLoopsTimelineFramesAndMemory) {
    const uint32_t screen_words = machine::FrameBufferBytes / 4;
    const Case cases[] = {
        // The show's copy: a picture (its pixels on an odd address) to the screen, the
        // bottom word first, three in a row so that refreshes fall inside copies.
        {"picture to the screen, down", Screen, HostArea + 773, screen_words, MoveDirection::Down, 3},
        {"picture to the screen, up", Screen, HostArea + 773, screen_words, MoveDirection::Up, 3},
        // In RAM, blocks that overlap: one direction is a plain shift, the other repeats
        // what it has just written, word by word.
        {"overlap, destination above, down", HostArea + 4, HostArea, 40000, MoveDirection::Down, 2},
        {"overlap, destination above, up", HostArea + 4, HostArea, 40000, MoveDirection::Up, 2},
        {"overlap, destination below, down", HostArea, HostArea + 6, 40000, MoveDirection::Down, 2},
        {"overlap, destination below, up", HostArea, HostArea + 6, 40000, MoveDirection::Up, 2},
        // From RAM below the video window into it: the words cost two prices.
        {"into the video window", Screen - 2000, HostArea, 20000, MoveDirection::Up, 1},
        {"from the video window", HostArea, Screen - 2000, 20000, MoveDirection::Down, 1},
        // The last word runs past the end of RAM (16 MB): a fault at the same word.
        {"past the end of RAM", 0x1000000 - 4 * 999, HostArea, 1000, MoveDirection::Up, 1},
        {"nothing", Screen, HostArea, 0, MoveDirection::Down, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Trace loop = run(c, false);
        const Trace move = run(c, true);
        EXPECT_EQ(move.end, loop.end);
        EXPECT_EQ(move.moves, loop.moves);
        EXPECT_EQ(move.fault, loop.fault);
        EXPECT_TRUE(move.source == loop.source);
        EXPECT_TRUE(move.destination == loop.destination);
        ASSERT_EQ(move.interrupts.size(), loop.interrupts.size());
        for (size_t i = 0; i < loop.interrupts.size(); ++i) {
            EXPECT_EQ(move.interrupts[i].first, loop.interrupts[i].first) << "interrupt " << i;
            EXPECT_TRUE(move.interrupts[i].second == loop.interrupts[i].second) << "interrupt " << i;
        }
        ASSERT_EQ(move.frames.size(), loop.frames.size());
        for (size_t i = 0; i < loop.frames.size(); ++i) {
            EXPECT_EQ(move.frames[i].first, loop.frames[i].first) << "frame " << i;
            EXPECT_TRUE(move.frames[i].second == loop.frames[i].second) << "frame " << i;
        }
        if (c.destination != Screen || c.words != screen_words) continue;
        // The picture copies are long enough that interrupts and refreshes fall inside
        // them (16,000 words of 1/16 + 1/2 µs: 9 ms).
        EXPECT_GE(loop.interrupts.size(), 8u * c.moves);
        bool split = false;
        for (const auto& frame : loop.frames)
            for (const auto& [start, end] : loop.moves) split = split || (frame.first > start && frame.first < end);
        EXPECT_TRUE(split);
    }
}

}  // namespace
