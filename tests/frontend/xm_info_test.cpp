/*
 * Checks the xm-info report on small modules built in memory: the lines it prints, its verdict on
 * whether the player loads the module, and the result it returns. The tests start from
 * two_channel_module, most change something in it, and build_xm turns it into file bytes for
 * describe_xm, usually through describe, which hands back both text and result. has then looks for
 * exact fragments, so rewording the report means changing them here. The last test goes through
 * run_xm_info and a real file. The results are 0 for a module that loads, 1 for a refused one and
 * 2 for a file that cannot be opened.
 */
#include "frontend/commands/xm_info.h"
#include "frontend/verdict/words.h"

#include "engine/played_effects.h"
#include "tools/xm_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace frontend {
namespace {

// The base module, on whose exact shape the expected numbers below rest. Both orders play pattern
// 0, so the play time covers four rows although there is one pattern. Its file is 672 bytes: 336
// of header, 25 of pattern, 263 of instrument header, 40 of sample header and 8 of sample data.
tools::XmModule two_channel_module() {
    tools::XmModule m;
    m.name = "info test";
    m.channels = 2;
    m.orders = {0, 0};
    // Rows come before channels, here and in at(). A cell lists note, instrument, volume column,
    // effect and parameter, with 0 for an empty field. The four cells mix effects that are played
    // with ones that are ignored, so the summary has to show both kinds.
    tools::XmPattern p(2, 2);
    p.at(0, 0) = {49, 1, 0x40, 0x0C, 0x20};  // C-4, instrument 1, volume 40h, C20
    p.at(0, 1) = {0, 0, 0xA2, 0x03, 0x10};   // vibrato speed in the volume column, tone portamento
    p.at(1, 0) = {tools::XmKeyOff, 0, 0, 0x0E, 0xA3};
    p.at(1, 1) = {0, 0, 0, 0x0E, 0xC2};      // note cut: ignored
    m.patterns = {p};
    tools::XmInstrument ins;
    ins.name = "bass";
    tools::XmSample s;
    s.name = "bass sample";
    // The loop is stored as start and length, but the report prints start and end: 2 + 4 gives end
    // 6.
    s.loop_start = 2;
    s.loop_length = 4;
    s.type = tools::XmLoopForward;
    s.set_8bit({1, 2, 3, 4, 5, 6, 7, 8});
    ins.samples = {s};
    m.instruments = {ins};
    return m;
}

// Returns the report and puts describe_xm's result in the out parameter, so one call serves checks
// on both. Callers set result to -1 first, a value no test expects.
std::string describe(const std::vector<uint8_t>& bytes, int& result, bool patterns = false) {
    std::ostringstream out;
    XmInfoOptions options;
    options.patterns = patterns;
    result = describe_xm(bytes, out, options);
    return out.str();
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(XmInfo, SummarisesAModuleThePlayerLoads) {
    int result = -1;
    const std::string text = describe(tools::build_xm(two_channel_module()), result);
    EXPECT_EQ(result, 0) << text;
    // Each fragment ends in a newline, which pins the end of its line: "Channels: 2" could
    // otherwise match 20 channels.
    for (const char* line : {"Title: \"info test\"\n", "Channels: 2\n", "Orders: 2\n", "Patterns: 1\n",
                             "Instruments: 1\n", "Sample bytes: 8\n",
                             "Speed: 6 ticks per row, BPM 125 (20 ms per tick)\n",
                             // 2 orders of 2 rows of 6 ticks of 20 ms, at 1,193,182 / 1193 Hz.
                             "Duration: 0:00.5 (once through, as the player plays it)\n",
                             "  C set volume: 1 cell\n", "  EA fine volume slide up: 1 cell\n",
                             "  EC note cut: 1 cell (ignored by the player)\n",
                             "  3 tone portamento: 1 cell (ignored by the player)\n",
                             "  volume column Ax vibrato speed: 1 cell (ignored by the player)\n",
                             "Loads: yes (status 0), on every device\n"})
        EXPECT_TRUE(has(text, line)) << line << "\n" << text;
    EXPECT_FALSE(has(text, "Pattern 0:")) << "the rows only with --patterns";
}

TEST(XmInfo, PatternsOptionPrintsEveryRowAndInstrument) {
    int result = -1;
    const std::string text = describe(tools::build_xm(two_channel_module()), result, true);
    EXPECT_EQ(result, 0) << text;
    EXPECT_TRUE(has(text, "Order table: 00 00"));
    EXPECT_TRUE(has(text, "Pattern 0: 2 rows"));
    // 2 rows x 2 channels x 5 bytes a cell = 20, whatever the packed size in the file.
    EXPECT_TRUE(has(text, "20 bytes unpacked"));
    // Each cell reads note, instrument, volume column, effect with its parameter; dashes or dots
    // stand for an empty field.
    EXPECT_TRUE(has(text, "  00 | C-4 01 40 C20 | --- .. A2 310 |")) << text;
    EXPECT_TRUE(has(text, "  01 | off .. .. EA3 | --- .. .. EC2 |")) << text;
    EXPECT_TRUE(has(text, "Instrument 1 \"bass\": 1 sample, header size 263"));
    EXPECT_TRUE(has(text, "8 bytes, 8-bit, loop forward, start 2, end 6, volume 64 (252)")) << text;
}

// The effects xm-info calls played are exactly those the engine's tables dispatch.
TEST(XmInfo, EffectsCalledPlayedAreTheEnginesOwn) {
    // Each case is checked twice: against effect_played and against the report's own line, so the
    // two cannot drift apart unnoticed. For effect E the high digit of the parameter picks the
    // command, which is why E appears with several parameters.
    const struct {
        uint8_t effect, parameter;
        bool played;
    } cases[] = {{0x0, 0x37, true},  {0x1, 0x02, true},  {0x2, 0x02, true},  {0x3, 0x10, false}, {0x4, 0x44, false},
                 {0x8, 0x80, true},  {0x9, 0x10, true},  {0xA, 0x0F, true},  {0xB, 0x01, false}, {0xC, 0x20, true},
                 {0xD, 0x00, true},  {0xE, 0xA1, true},  {0xE, 0xB1, true},  {0xE, 0xC2, false}, {0xE, 0xD1, false},
                 {0xF, 0x03, true},  {0xF, 0x80, true},  {0x10, 0x40, false}, {0x21, 0x10, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(zot::effect_played(c.effect, c.parameter), c.played) << int(c.effect) << " " << int(c.parameter);
        // A fresh module each time, with the tested effect in place of the note cut. The other
        // cells keep their C, 3 and EA effects, so a line may count 2 cells; only its "ignored"
        // mark is checked.
        tools::XmModule m = two_channel_module();
        m.patterns[0].at(1, 1) = {0, 0, 0, c.effect, c.parameter};
        int result = -1;
        const std::string text = describe(tools::build_xm(m), result);
        const std::string digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        // Rebuilds the label the report gives the effect. E takes the parameter's high digit (E
        // and C2 give "EC"), F splits at 20h into two labels, and the rest are one character,
        // going on past F: 10h is "G" and 21h is "X".
        const std::string key = c.effect == 0xE   ? "E" + digits.substr(c.parameter >> 4, 1)
                                : c.effect == 0xF ? (c.parameter < 0x20 ? "F00-1F" : "F20-FF")
                                                  : digits.substr(c.effect, 1);
        // The line break and indent before the key and the space after it keep "C" from matching
        // inside "EC".
        const size_t at = text.find("\n  " + key + " ");
        // Must stop the test here: with npos, at + 1 wraps to 0 and the report's first line would
        // be checked instead.
        ASSERT_NE(at, std::string::npos) << key << "\n" << text;
        const std::string line = text.substr(at + 1, text.find('\n', at + 1) - at - 1);
        EXPECT_EQ(has(line, "(ignored by the player)"), !c.played) << line;
    }
    // 50h is the last value that sets a volume and 51h already falls outside, so the pair marks
    // the edge of that range.
    for (const uint8_t volume : {0x10, 0x50, 0x65, 0x75, 0x85, 0x95}) EXPECT_TRUE(zot::volume_command_played(volume));
    for (const uint8_t volume : {0x51, 0xA2, 0xB2, 0xC8, 0xD1, 0xE1, 0xF1}) EXPECT_FALSE(zot::volume_command_played(volume));
}

// A refusal's status and reason, and the module's sample bytes: the player's count where
// its loader counted them all, what the file holds where the loader stopped early.
TEST(XmInfo, GivesTheStatusAndReasonOfARefusal) {
    // One way to spoil the base module and what the report must then say. change is a plain
    // function pointer, so its lambdas cannot capture anything.
    struct Case {
        const char* what;
        void (*change)(tools::XmModule&);
        const char* verdict;
        const char* samples;  // the sample bytes line, when there is one
    };
    // The two length_field cases change only the length the sample header declares; the file still
    // holds 8 bytes of data. At exactly 1,048,576 the player's own count is printed, and one byte
    // more makes it stop, so the count becomes "in the file".
    const Case cases[] = {
        {"0 instruments", [](tools::XmModule& m) { m.instruments.clear(); },
         "Loads: no, status 5 (the song length, patterns, instruments or channels are 0): the module has no instruments",
         nullptr},
        {"33 channels", [](tools::XmModule& m) { m.channels = 33; },
         "status 12 (the module is outside the supported limits): more than 32 channels", nullptr},
        {"257 rows", [](tools::XmModule& m) { m.patterns[0] = tools::XmPattern(257, 2); },
         "status 12 (the module is outside the supported limits): a pattern has 0 or more than 256 rows (pattern 0)",
         "Sample bytes: 8 in the file (not the player's count, which stops at pattern 0, whose row count it refuses)\n"},
        {"two samples", [](tools::XmModule& m) {
             // Instrument 2 starts as a copy of instrument 1 and then gets a second sample. The
             // file holds 8 + 2 x 8 = 24 sample bytes, including those of the refused instrument.
             m.instruments.push_back(m.instruments[0]);
             m.instruments[1].samples.push_back(m.instruments[0].samples[0]);
         },
         "Loads: no, status 9: an instrument has 2 or more samples (instrument 2)\n",  // its meaning once
         "Sample bytes: 24 in the file (not the player's count, which stops at instrument 2, the first it refuses)\n"},
        {"header too long", [](tools::XmModule& m) { m.instruments[0].header_size = 1053; }, "status 10",
         "Sample bytes: 8 in the file (not the player's count, which stops at instrument 1, the first it refuses)\n"},
        {"samples of 1 MB", [](tools::XmModule& m) { m.instruments[0].samples[0].length_field = 1u << 20; },
         // The file is shorter than its samples: that first, then what the loader made of it.
         "Loads: no: the file ends at byte 672, inside instrument 1's sample data (1,048,576 bytes expected), and the "
         "player reads zeros in its place: status 12 (the module is outside the supported limits): patterns and "
         "samples need more than the 899,072 bytes the player has for them (20 bytes of patterns as the player "
         "stores them, 1,048,576 of samples)",
         "Sample bytes: 1,048,576\n"},
        {"samples past 1 MB", [](tools::XmModule& m) { m.instruments[0].samples[0].length_field = (1u << 20) + 1; },
         "status 12 (the module is outside the supported limits): patterns and samples need more than the 899,072 "
         "bytes the player has for them (the samples alone pass 1 MB)",
         "Sample bytes: 1,048,577 in the file (not the player's count, which stops past 1 MB)\n"},
    };
    for (const Case& c : cases) {
        tools::XmModule m = two_channel_module();
        c.change(m);
        int result = -1;
        const std::string text = describe(tools::build_xm(m), result);
        EXPECT_EQ(result, 1) << c.what;
        EXPECT_TRUE(has(text, c.verdict)) << c.what << "\n" << text;
        // A null samples is itself a check: the report must then have no "Sample bytes" line at
        // all.
        if (c.samples) EXPECT_TRUE(has(text, c.samples)) << c.what << "\n" << text;
        else EXPECT_FALSE(has(text, "Sample bytes")) << c.what << "\n" << text;
    }
    int result = -1;
    std::vector<uint8_t> bytes = tools::build_xm(two_channel_module());
    // Spoils a single byte of an otherwise valid file, so the reason given has to be this byte.
    bytes[37] = 0;
    EXPECT_TRUE(has(describe(bytes, result), "Loads: no, status 3: not an XM file: byte 37 is not 1Ah\n"));
    // An empty file gets the same status as one with a bad header.
    EXPECT_TRUE(has(describe({}, result), "status 3"));
}

// The tempo as a listener hears it where the player's whole-millisecond tick changes it,
// and the play time beside the tracker's (two orders of two rows, 6 ticks a row).
TEST(XmInfo, TheTempoAsHeardAndTheTrackersPlayTime) {
    // The tracker's time is printed only where it differs in tenths of a second. At BPM 140 the
    // times are 0.408 s and 0.429 s, both shown as 0.4, so the expected line ends without it. A
    // null duration skips that check.
    const struct {
        uint16_t bpm;
        const char* speed;
        const char* duration;
    } cases[] = {
        // 20 ms: the tracker's tick too.
        {125, "Speed: 6 ticks per row, BPM 125 (20 ms per tick)\n", "Duration: 0:00.5 (once through, as the player plays it)\n"},
        // 2500 / 140 = 17.86 ms, played as 17: 4.8 % shorter; 24 ticks of 17 ms against 428.6 ms.
        {140, "Speed: 6 ticks per row, BPM 140: plays 4.8 % fast (ticks of 17 ms for 17.86)\n",
         "Duration: 0:00.4 (once through, as the player plays it)\n"},
        // 2500 / 33 = 75.76 ms, played as 1000 / 13 = 76: slow; 24 ticks, 1.824 s against 1.818 s.
        {33, "Speed: 6 ticks per row, BPM 33: plays 0.3 % slow (ticks of 76 ms for 75.76)\n",
         "Duration: 0:01.8 (once through, as the player plays it)\n"},
        // 2500 / 100 = 25 ms, played as 25: alike.
        {100, "BPM 100 (25 ms per tick)\n", nullptr},
    };
    for (const auto& c : cases) {
        tools::XmModule m = two_channel_module();
        // tempo is the number of ticks in a row and bpm sets the length of a tick; the play time
        // needs both.
        m.tempo = 6;
        m.bpm = c.bpm;
        int result = -1;
        const std::string text = describe(tools::build_xm(m), result);
        EXPECT_TRUE(has(text, c.speed)) << c.bpm << "\n" << text;
        if (c.duration) {
            EXPECT_TRUE(has(text, c.duration)) << c.bpm << "\n" << text;
        }
    }
    // A longer song where the two times differ in tenths: 64 orders at BPM 140.
    tools::XmModule m = two_channel_module();
    m.tempo = 6;
    m.bpm = 140;
    // Every order plays pattern 0 again, which lengthens the song without adding patterns.
    m.orders.assign(64, 0);
    int result = -1;
    const std::string text = describe(tools::build_xm(m), result);
    // 64 x 2 rows x 6 ticks = 768 ticks: 768 x 17 interrupts = 13.06 s; 768 x 17.857 ms = 13.71 s.
    EXPECT_TRUE(has(text, "Duration: 0:13.1 (once through, as the player plays it; 0:13.7 at the tracker's tempo)\n")) << text;
}

// A short file is called short: the verdict names the byte where it ends and the part
// of the module that byte lies in.
TEST(XmInfo, ATruncatedModuleIsCalledTruncated) {
    tools::XmModule m = two_channel_module();
    // Adds patterns 1 to 4, which no order plays. They are there to give the file enough pattern
    // data to be cut in the middle.
    for (int p = 1; p < 5; ++p) {
        tools::XmPattern pattern(64, 2);
        for (uint16_t r = 0; r < 64; ++r) pattern.at(r, 0) = {49, 1, 0x30, 0x0A, 0x01};
        m.patterns.push_back(pattern);
    }
    const std::vector<uint8_t> whole = tools::build_xm(m);
    // Where pattern 3's data lies: after the header and patterns 0 to 2.
    size_t at = 336;
    // Offset and packed size of each pattern's data, read from the built file so that the test
    // does not depend on how well the writer packs.
    std::vector<std::pair<size_t, uint16_t>> data;
    for (int p = 0; p < 5; ++p) {
        // The packed size is the low byte first at offset 7 of a 9-byte pattern header; the data
        // follows the header.
        const uint16_t size = uint16_t(whole[at + 7] | whole[at + 8] << 8);
        data.push_back({at + 9, size});
        at += 9 + size;
    }
    // Ten bytes into pattern 3's data. Its header is still whole, so its row count holds; pattern
    // 4's header is read as zeros, and its 0 rows are what the loader refuses.
    const size_t cut = data[3].first + 10;
    int result = -1;
    const std::string text = describe({whole.begin(), whole.begin() + long(cut)}, result);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(has(text, "Sample bytes: not in the file (it ends before the instruments)\n")) << text;
    // The cause first, then what the loader made of the zeros it read in its place.
    EXPECT_TRUE(has(text, "Loads: no: the file ends at byte " + number_text(cut) + ", inside pattern 3's data (" +
                              std::to_string(data[3].second) + " bytes expected), and the player reads zeros in its "
                              "place: status 12 (the module is outside the supported limits): a pattern has 0 or "
                              "more than 256 rows (pattern 4)\n"))
        << text;
    // Cut in the last sample's data: it loads, with zeros for what is missing.
    const std::string loads = describe({whole.begin(), whole.end() - 3}, result);
    // Three of the 8 sample bytes are gone, yet the result stays 0: being short is reported beside
    // the verdict and does not change it.
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(has(loads, "Loads: yes (status 0); the file ends at byte " + number_text(whole.size() - 3) +
                               ", inside instrument 1's sample data (8 bytes expected): the player reads zeros in its place"))
        << loads;
}

TEST(XmInfo, EveryTruncationOfAModuleIsDescribed) {
    const std::vector<uint8_t> whole = tools::build_xm(two_channel_module());
    // Runs from the empty file up to and including the whole one, so the cut falls once at each
    // byte of every header and data block. Only a valid result and a verdict line are asked for,
    // as the wording varies with the cut.
    for (size_t length = 0; length <= whole.size(); ++length) {
        std::ostringstream out;
        const int result = describe_xm({whole.begin(), whole.begin() + static_cast<long>(length)}, out);
        EXPECT_TRUE(result == 0 || result == 1) << length;
        EXPECT_TRUE(has(out.str(), "Loads: ")) << length;
    }
}

TEST(XmInfo, ReadsTheFileAndReportsAMissingOne) {
    // The process id in the name keeps test runs going on at the same time from sharing, or
    // deleting, each other's file.
    const auto path =
        std::filesystem::temp_directory_path() / ("kadmo_xm_info_test_" + std::to_string(::getpid()) + ".xm");
    tools::write_xm_file(two_channel_module(), path);
    std::ostringstream out, err;
    EXPECT_EQ(run_xm_info(path.string(), out, err), 0);
    EXPECT_TRUE(has(out.str(), "File: " + path.string()));
    EXPECT_TRUE(err.str().empty());
    // Removing the file turns the same path into the missing one for the second run. The checks
    // above are EXPECTs, so a failure there still reaches this line.
    std::filesystem::remove(path);
    std::ostringstream out2, err2;
    EXPECT_EQ(run_xm_info(path.string(), out2, err2), 2);
    EXPECT_TRUE(has(err2.str(), "cannot open"));
}

}  // namespace
}  // namespace frontend
