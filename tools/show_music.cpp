#include "tools/show_music.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace tools {
namespace {

constexpr int Channels = 8;
enum Channel { Kick, Snare, Hat, Bass, Lead, Arp, Pad, Echo };
enum Instrument : uint8_t { InsKick = 1, InsSnare, InsHat, InsBass, InsLead, InsPad, InsPluck };

// Effect numbers.
constexpr uint8_t FxArpeggio = 0x0, FxSlideUp = 0x1, FxSlideDown = 0x2, FxPan = 0x8, FxOffset = 0x9,
                  FxVolSlide = 0xA, FxSetVolume = 0xC, FxBreak = 0xD, FxExtended = 0xE, FxSpeed = 0xF;
constexpr uint8_t KeyOff = 97;
// Volumes are written at two thirds of their nominal level: eight voices at full level
// would clip the UltraSound's output.
constexpr uint8_t volume_byte(int v) { return static_cast<uint8_t>(0x10 + std::clamp(v * 2 / 3, 0, 64)); }

// Notes: semitones from C-0; the cell byte is that plus 1.
constexpr uint8_t note(int octave, int semitone) { return static_cast<uint8_t>(octave * 12 + semitone + 1); }
constexpr int A = 9, C = 0, D = 2, E = 4, F = 5, G = 7;

// ---- Instruments ------------------------------------------------------------------------
// A small deterministic noise source.
struct Noise {
    uint32_t state;
    int next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>(state >> 24) - 128;
    }
};

// Integer sine over a period of 4096 phase units, amplitude 127 (Bhaskara).
int isin(int phase) {
    phase &= 4095;
    const bool negative = phase >= 2048;
    const int64_t x = phase & 2047;
    const int64_t p = x * (2048 - x);
    const int64_t value = (16 * p * 127) / (5 * 2048 * 2048 - 4 * p);
    return static_cast<int>(negative ? -value : value);
}

int8_t clip(int v) { return static_cast<int8_t>(std::clamp(v, -127, 127)); }

// An instrument with one 8-bit sample, as the builders below fill it in.
struct Voice {
    std::string name;
    std::vector<int8_t> data;
    uint32_t loop_start = 0;
    uint32_t loop_length = 0;
    uint8_t loop_type = XmLoopNone;
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t panning = 128;
    int8_t relative_note = 0;
};

XmInstrument to_instrument(const Voice& v) {
    XmSample sample;
    sample.name = v.name;
    sample.loop_start = v.loop_start;
    sample.loop_length = v.loop_length;
    sample.volume = static_cast<uint8_t>(v.volume * 2 / 3);
    sample.finetune = v.finetune;
    sample.type = v.loop_type;
    sample.panning = v.panning;
    sample.relative_note = v.relative_note;
    sample.set_8bit(v.data);
    XmInstrument instrument;
    instrument.name = v.name;
    instrument.samples.push_back(std::move(sample));
    return instrument;
}

// Played at note C-4 the data runs at 8363 samples a second.
Voice kick() {
    Voice ins{"kick", {}, 0, 0, 0, 64, 0, 128, 0};
    int64_t phase = 0;
    const int length = 2600;
    for (int i = 0; i < length; ++i) {
        const int freq = 45 + 140 * (length - i) * (length - i) / (length * length);  // sweep down
        phase += freq * 4096 / 8363 + 0;
        const int amp = 127 * (length - i) / length;
        ins.data.push_back(clip(isin(static_cast<int>(phase)) * amp / 100));
    }
    return ins;
}

Voice snare() {
    Voice ins{"snare", {}, 0, 0, 0, 52, 0, 128, 0};
    Noise noise{0x5EED};
    const int length = 2200;
    for (int i = 0; i < length; ++i) {
        const int decay = (length - i) * (length - i) / length;
        const int tone = isin(i * 180 * 4096 / 8363) / 3;
        ins.data.push_back(clip((noise.next() + tone) * decay / length));
    }
    return ins;
}

Voice hat() {
    Voice ins{"hihat", {}, 0, 0, 0, 36, 0, 160, 12};
    Noise noise{0xBEEF};
    int previous = 0;
    const int length = 700;
    for (int i = 0; i < length; ++i) {
        const int n = noise.next();
        const int high = n - previous;  // a crude high-pass
        previous = n;
        ins.data.push_back(clip(high * (length - i) / length / 2));
    }
    return ins;
}

// A single cycle of 64 samples plays C-3 at note C-4; relative_note +12 corrects it, so
// written notes sound where they are written.
Voice bass() {
    Voice ins{"bass", {}, 0, 64, 1, 56, 0, 128, 12};
    for (int i = 0; i < 64; ++i) {
        // A softened sawtooth: saw plus a little sine.
        const int saw = 120 - i * 240 / 63;
        ins.data.push_back(clip((saw * 3 + isin(i * 64)) / 4));
    }
    return ins;
}

Voice lead() {
    Voice ins{"lead", {}, 0, 64, 1, 44, 0, 128, 12};
    for (int i = 0; i < 64; ++i) {
        const int pulse = i < 20 ? 90 : -90;  // about 30 % duty
        ins.data.push_back(clip((pulse * 3 + isin(i * 64) ) / 4));
    }
    return ins;
}

// The pad: two slightly detuned waves over 1024 samples, ping-pong over the middle.
Voice pad() {
    Voice ins{"pad", {}, 256, 512, 2, 40, 0, 128, 12};
    for (int i = 0; i < 1024; ++i) {
        const int a = isin(i * 64 * 16 / 16);           // 16 cycles per 1024
        const int b = isin(i * 64 * 16 / 16 + i * 4);   // slowly drifting
        const int c = isin(i * 128) / 3;                // an octave above
        ins.data.push_back(clip((a + b) / 3 + c / 2));
    }
    return ins;
}

Voice pluck() {
    Voice ins{"pluck", {}, 0, 32, 1, 40, 0, 128, 12};
    for (int i = 0; i < 32; ++i) {
        const int tri = i < 16 ? -112 + i * 14 : 112 - (i - 16) * 14;
        ins.data.push_back(clip(tri));
    }
    return ins;
}

// ---- Writing cells ----------------------------------------------------------------------
struct PatternWriter {
    XmPattern pattern{64, Channels};
    XmCell& at(int row, int channel) { return pattern.at(static_cast<uint16_t>(row), static_cast<uint16_t>(channel)); }
    void play(int row, int channel, uint8_t n, uint8_t instrument, uint8_t volume = 0) {
        auto& c = at(row, channel);
        c.note = n;
        c.instrument = instrument;
        c.volume = volume;
    }
    void effect(int row, int channel, uint8_t fx, uint8_t parameter) {
        auto& c = at(row, channel);
        c.effect = fx;
        c.parameter = parameter;
    }
};

// The progression, one chord per 16-row bar: root (semitone), minor or major.
struct Chord {
    int root;
    bool minor;
};
constexpr std::array<Chord, 4> VerseChords{{{A, true}, {F, false}, {C, false}, {G, false}}};
constexpr std::array<Chord, 4> BridgeChords{{{D, true}, {A, true}, {F, false}, {E, false}}};

// Drums. Level 0: hats only; 1: kick and hats; 2: full; 3: full with fills.
void drums(PatternWriter& p, int level, int variation) {
    for (int row = 0; row < static_cast<int>(p.pattern.rows); ++row) {
        const int in_bar = row % 16;
        if (level >= 1 && (in_bar == 0 || in_bar == 8 || (level >= 2 && in_bar == 10 && variation % 2)))
            p.play(row, Kick, note(4, C), InsKick);
        if (level >= 2 && (in_bar == 4 || in_bar == 12)) {
            p.play(row, Snare, note(4, C), InsSnare);
            if (variation % 3 == 2 && in_bar == 12) p.effect(row, Snare, FxOffset, 0x02);  // a shorter crack
        }
        if (row % 2 == 0) {
            // Accent on the beat through the volume column, softer off-beat.
            p.play(row, Hat, note(5, C), InsHat, volume_byte(in_bar % 4 == 0 ? 40 : 26));
            p.effect(row, Hat, FxPan, static_cast<uint8_t>(row % 4 == 0 ? 0x60 : 0xA0));
        }
    }
    if (level >= 3) {
        // A snare roll into the next pattern, rising with the volume column.
        for (int row = static_cast<int>(p.pattern.rows) - 8; row < static_cast<int>(p.pattern.rows); row += 2) {
            p.play(row, Snare, note(4, C), InsSnare, 0);
            p.at(row, Snare).volume = static_cast<uint8_t>(0x90 + (row - (static_cast<int>(p.pattern.rows) - 8)));  // fine volume up
        }
    }
}

void bassline(PatternWriter& p, const std::array<Chord, 4>& chords, int style) {
    for (int bar = 0; bar < static_cast<int>(p.pattern.rows) / 16; ++bar) {
        const Chord chord = chords[static_cast<size_t>(bar % 4)];
        const int base = bar * 16;
        const int octave = chord.root >= F ? 1 : 2;
        static constexpr int Straight[] = {0, 3, 6, 8, 11, 14};
        static constexpr int Busy[] = {0, 2, 4, 6, 8, 10, 12, 14};
        const int* rows = style == 0 ? Straight : Busy;
        const int count = style == 0 ? 6 : 8;
        for (int i = 0; i < count; ++i) {
            const int row = base + rows[i];
            const bool up = (i % 3) == 2;
            p.play(row, Bass, note(octave + (up ? 1 : 0), chord.root), InsBass, volume_byte(i == 0 ? 60 : 48));
        }
        // The last bass note of the bar slides down into the next chord.
        p.effect(base + 15, Bass, FxSlideDown, 0x06);
    }
}

// Chords as arpeggios on the pluck: the effect has to stand in every row.
void arpeggios(PatternWriter& p, const std::array<Chord, 4>& chords) {
    for (int row = 0; row < static_cast<int>(p.pattern.rows); ++row) {
        const Chord chord = chords[static_cast<size_t>((row / 16) % 4)];
        if (row % 16 == 0) p.play(row, Arp, note(4, chord.root), InsPluck, volume_byte(30));
        else if (row % 16 == 8) p.at(row, Arp).volume = 0x70 + 1;  // back up by 4 in mid-bar
        else if (row % 4 == 0) p.at(row, Arp).volume = 0x80 + 2;  // a small step down through the bar
        p.effect(row, Arp, FxArpeggio, chord.minor ? 0x37 : 0x47);
    }
}

void pads(PatternWriter& p, const std::array<Chord, 4>& chords, bool fade_in) {
    for (int bar = 0; bar < static_cast<int>(p.pattern.rows) / 16; ++bar) {
        const Chord chord = chords[static_cast<size_t>(bar % 4)];
        const int row = bar * 16;
        p.play(row, Pad, note(3, chord.root), InsPad, volume_byte(fade_in ? 8 : 36));
        if (fade_in)
            for (int r = row + 1; r < row + 12; ++r) p.effect(r, Pad, FxVolSlide, 0x10);  // up by 4 a tick
        else
            p.effect(row + 12, Pad, FxVolSlide, 0x01);  // breathe out at the end of the bar
    }
}

// Melodies: (row, semitone offset from A-4, length in rows). Offsets in A minor.
struct MelodyNote {
    int row;
    int offset;  // from A-4; -100 = rest
    int length;
};
constexpr MelodyNote MelodyA[] = {
    {0, 0, 6},   {6, 3, 2},   {8, 7, 4},   {12, 5, 4},  {16, 3, 6},  {22, 0, 2},  {24, 3, 4},  {28, 5, 4},
    {32, 7, 6},  {38, 8, 2},  {40, 7, 4},  {44, 3, 4},  {48, 2, 8},  {56, -2, 4}, {60, 0, 4},
};
constexpr MelodyNote MelodyB[] = {
    {0, 12, 4},  {4, 10, 4},  {8, 7, 8},   {16, 8, 4},  {20, 7, 4},  {24, 5, 8},  {32, 3, 4},  {36, 5, 4},
    {40, 7, 4},  {44, 10, 4}, {48, 12, 12}, {60, 14, 4},
};
constexpr MelodyNote MelodyBridge[] = {
    {0, 5, 8},   {8, 3, 4},   {12, 2, 4},  {16, 0, 8},  {24, 3, 8},  {32, 5, 4},  {36, 7, 4},  {40, 8, 8},
    {48, 7, 8},  {56, 11, 8},
};

template <size_t N>
void melody(PatternWriter& p, const MelodyNote (&notes)[N], int channel, int volume, bool ornaments) {
    for (size_t i = 0; i < N; ++i) {
        const auto& m = notes[i];
        if (m.row >= static_cast<int>(p.pattern.rows)) break;
        const int semis = 4 * 12 + A + m.offset;
        p.play(m.row, channel, static_cast<uint8_t>(semis + 1), InsLead, volume_byte(volume));
        if (ornaments) {
            if (m.length >= 6) {
                // A long note: a slight rise, then a fine swell and a decay.
                p.effect(m.row + 1, channel, FxSlideUp, 0x02);
                p.effect(m.row + 2, channel, FxSlideDown, 0x02);
                p.effect(m.row + 3, channel, FxExtended, 0xA2);  // fine volume up
                for (int r = m.row + 4; r < m.row + m.length && r < static_cast<int>(p.pattern.rows); ++r)
                    p.effect(r, channel, FxVolSlide, 0x01);
            } else if (m.length >= 4) {
                p.effect(m.row + m.length - 1, channel, FxExtended, 0xB3);  // fine volume down
            }
        }
        const int end = m.row + m.length;
        if (i + 1 < N && notes[i + 1].row > end && end < static_cast<int>(p.pattern.rows)) p.play(end, channel, KeyOff, 0);
    }
}

// The echo: the lead's notes an octave down, two rows late, panned from side to side.
template <size_t N>
void echo(PatternWriter& p, const MelodyNote (&notes)[N]) {
    int side = 0;
    for (size_t i = 0; i < N; ++i) {
        const int row = notes[i].row + 2;
        if (row >= static_cast<int>(p.pattern.rows)) break;
        const int semis = 3 * 12 + A + notes[i].offset;
        p.play(row, Echo, static_cast<uint8_t>(semis + 1), InsPluck, volume_byte(22));
        p.effect(row, Echo, FxPan, side ? 0xE0 : 0x20);
        if (notes[i].length >= 4 && row + 2 < static_cast<int>(p.pattern.rows)) p.at(row + 2, Echo).volume = 0x60 + 2;  // drop by 8
        side ^= 1;
    }
}

}  // namespace

XmModule compose_show_music() {
    XmModule song;
    song.name = "kadmo default show";
    song.channels = Channels;
    song.tempo = 6;
    song.bpm = 125;
    for (const Voice& v : {kick(), snare(), hat(), bass(), lead(), pad(), pluck()})
        song.instruments.push_back(to_instrument(v));

    std::vector<XmPattern>& patterns = song.patterns;
    auto add = [&](PatternWriter& p) {
        patterns.push_back(p.pattern);
        return static_cast<uint8_t>(patterns.size() - 1);
    };

    // 0: intro, pad fading in over hats.
    PatternWriter intro;
    drums(intro, 0, 0);
    pads(intro, VerseChords, true);
    intro.effect(0, Lead, FxSpeed, 0x06);
    intro.effect(0, Echo, FxSpeed, 0x7D);  // 125 BPM
    const uint8_t pIntro = add(intro);

    // 1: intro with kick, bass and arpeggios.
    PatternWriter intro2;
    drums(intro2, 1, 0);
    pads(intro2, VerseChords, false);
    bassline(intro2, VerseChords, 0);
    arpeggios(intro2, VerseChords);
    const uint8_t pIntro2 = add(intro2);

    // 2, 3: verse with melody A; the second ends with a fill.
    PatternWriter verse;
    drums(verse, 2, 0);
    bassline(verse, VerseChords, 0);
    pads(verse, VerseChords, false);
    melody(verse, MelodyA, Lead, 44, true);
    const uint8_t pVerse = add(verse);

    PatternWriter verseFill;
    drums(verseFill, 3, 1);
    bassline(verseFill, VerseChords, 0);
    pads(verseFill, VerseChords, false);
    arpeggios(verseFill, VerseChords);
    melody(verseFill, MelodyA, Lead, 44, true);
    echo(verseFill, MelodyA);
    const uint8_t pVerseFill = add(verseFill);

    // 4, 5: chorus with melody B, busier bass.
    PatternWriter chorus;
    drums(chorus, 2, 1);
    bassline(chorus, VerseChords, 1);
    arpeggios(chorus, VerseChords);
    melody(chorus, MelodyB, Lead, 50, true);
    echo(chorus, MelodyB);
    const uint8_t pChorus = add(chorus);

    PatternWriter chorus2;
    drums(chorus2, 3, 2);
    bassline(chorus2, VerseChords, 1);
    pads(chorus2, VerseChords, false);
    arpeggios(chorus2, VerseChords);
    melody(chorus2, MelodyB, Lead, 50, true);
    echo(chorus2, MelodyB);
    const uint8_t pChorus2 = add(chorus2);

    // 6: bridge in D minor, half the drums, a little faster (speed 5).
    PatternWriter bridge;
    drums(bridge, 1, 0);
    bassline(bridge, BridgeChords, 0);
    pads(bridge, BridgeChords, false);
    melody(bridge, MelodyBridge, Lead, 40, true);
    bridge.effect(0, Lead, FxSpeed, 0x05);
    const uint8_t pBridge = add(bridge);

    // 7: bridge, full drums, back to speed 6 and 130 BPM, the echo panned wide.
    PatternWriter bridge2;
    drums(bridge2, 2, 2);
    bassline(bridge2, BridgeChords, 1);
    arpeggios(bridge2, BridgeChords);
    melody(bridge2, MelodyBridge, Lead, 44, true);
    echo(bridge2, MelodyBridge);
    bridge2.effect(0, Lead, FxSpeed, 0x06);
    bridge2.effect(0, Echo, FxSpeed, 0x82);  // 130 BPM
    const uint8_t pBridge2 = add(bridge2);

    // 8: a short break: 32 rows, then a pattern break; drums and bass only, the lead
    // rising by pitch slides.
    PatternWriter breakdown;
    drums(breakdown, 2, 3);
    bassline(breakdown, VerseChords, 1);
    for (int row = 0; row < 32; row += 8) {
        breakdown.play(row, Lead, note(5, A), InsLead, volume_byte(36));
        for (int r = row + 1; r < row + 6; ++r) breakdown.effect(r, Lead, FxSlideUp, 0x04);
        breakdown.effect(row + 6, Lead, FxSlideUp, 0xF0 + 0x00);  // reset the offset for the next note
        breakdown.effect(row + 7, Lead, FxSetVolume, 0x00);
    }
    breakdown.effect(31, Kick, FxBreak, 0x00);
    const uint8_t pBreak = add(breakdown);

    // 9: the ending: back to 125 BPM, everything fades out.
    PatternWriter outro;
    drums(outro, 2, 0);
    bassline(outro, VerseChords, 0);
    pads(outro, VerseChords, false);
    arpeggios(outro, VerseChords);
    melody(outro, MelodyA, Lead, 40, false);
    outro.effect(0, Echo, FxSpeed, 0x7D);
    for (int row = 32; row < 64; ++row) {
        outro.effect(row, Pad, FxVolSlide, 0x01);
        outro.effect(row, Bass, row % 16 == 15 ? FxSlideDown : FxVolSlide, row % 16 == 15 ? 0x06 : 0x01);
        if (row % 2 == 0) outro.at(row, Hat).volume = volume_byte(std::max(4, 40 - (row - 32)));
    }
    const uint8_t pOutro = add(outro);

    song.orders = {pIntro,  pIntro2, pVerse,  pVerseFill, pChorus, pChorus2, pVerse,  pVerseFill,
                   pBridge, pBridge2, pChorus, pChorus2,  pBreak,  pVerse,   pVerseFill, pChorus,
                   pChorus2, pBridge, pBridge2, pBreak,   pChorus, pChorus2, pVerse,  pVerseFill,
                   pChorus, pChorus2, pBridge2, pChorus, pChorus2, pOutro,   pOutro};
    return song;
}

}  // namespace tools
