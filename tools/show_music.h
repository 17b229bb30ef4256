// The default show's music, composed by the program: an original piece in A minor with
// drums, bass, chords, pad, lead and an echo voice, on synthesized 8-bit instruments. It
// uses every effect and volume-column command the player supports, runs 31 order
// positions (the show ends when it reaches position 29) and lasts about three and a half
// minutes. Deterministic: the same bytes on every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct ComposedCell {
    uint8_t note = 0;        // 0 none, 1..96 C-0..B-7, 97 key-off
    uint8_t instrument = 0;  // 0 none, else 1-based
    uint8_t volume = 0;      // 0 none, else the XM volume-column byte
    uint8_t effect = 0;
    uint8_t parameter = 0;
};

struct ComposedPattern {
    int rows = 64;
    std::vector<ComposedCell> cells;  // rows * channels, row by row
};

struct ComposedInstrument {
    std::string name;
    std::vector<int8_t> data;  // 8-bit sample values (not deltas)
    uint32_t loop_start = 0;
    uint32_t loop_length = 0;
    uint8_t loop_type = 0;  // 0 none, 1 forward, 2 ping-pong
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t panning = 128;
    int8_t relative_note = 0;
};

struct ComposedSong {
    std::string name;
    int channels = 8;
    int speed = 6;
    int bpm = 125;
    std::vector<uint8_t> orders;
    std::vector<ComposedPattern> patterns;
    std::vector<ComposedInstrument> instruments;
};

ComposedSong compose_show_music();

}  // namespace tools
