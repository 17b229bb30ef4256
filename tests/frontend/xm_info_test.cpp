#include "frontend/xm_info.h"

#include "tools/xm_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace frontend {
namespace {

tools::XmModule two_channel_module() {
    tools::XmModule m;
    m.name = "info test";
    m.channels = 2;
    m.orders = {0, 0};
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
    s.loop_start = 2;
    s.loop_length = 4;
    s.type = tools::XmLoopForward;
    s.set_8bit({1, 2, 3, 4, 5, 6, 7, 8});
    ins.samples = {s};
    m.instruments = {ins};
    return m;
}

std::string describe(const std::vector<uint8_t>& bytes, int& result) {
    std::ostringstream out;
    result = describe_xm(bytes, out);
    return out.str();
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(XmInfo, DescribesAModuleThePlayerLoads) {
    int result = -1;
    const std::string text = describe(tools::build_xm(two_channel_module()), result);
    EXPECT_EQ(result, 0) << text;
    EXPECT_TRUE(has(text, "Module name: \"info test\"")) << text;
    EXPECT_TRUE(has(text, "Channels: 2"));
    EXPECT_TRUE(has(text, "BPM: 125 (20 ms per tick)"));
    EXPECT_TRUE(has(text, "Orders: 00 00"));
    EXPECT_TRUE(has(text, "Pattern 0: 2 rows"));
    EXPECT_TRUE(has(text, "20 bytes unpacked"));
    EXPECT_TRUE(has(text, "  00 | C-4 01 40 C20 | --- .. A2 310 |")) << text;
    EXPECT_TRUE(has(text, "  01 | off .. .. EA3 | --- .. .. EC2 |")) << text;
    EXPECT_TRUE(has(text, "Instrument 1 \"bass\": 1 sample, header size 263"));
    EXPECT_TRUE(has(text, "8 bytes, 8-bit, loop forward, start 2, end 6, volume 64 (252)")) << text;
    EXPECT_TRUE(has(text, "  C set volume: 1 cell\n"));
    EXPECT_TRUE(has(text, "  EA fine volume slide up: 1 cell\n"));
    EXPECT_TRUE(has(text, "  EC note cut: 1 cell (ignored by the player)\n"));
    EXPECT_TRUE(has(text, "  3 tone portamento: 1 cell (ignored by the player)\n"));
    EXPECT_TRUE(has(text, "  volume column Ax vibrato speed: 1 cell (ignored by the player)\n")) << text;
    EXPECT_TRUE(has(text, "Loads: yes (status 0, "));
}

TEST(XmInfo, GivesTheStatusAndReasonOfARefusal) {
    struct Case {
        const char* what;
        void (*change)(tools::XmModule&);
        const char* verdict;
    };
    const Case cases[] = {
        {"0 instruments", [](tools::XmModule& m) { m.instruments.clear(); },
         "Loads: no, status 5 (the song length, patterns, instruments or channels are 0): the module has no instruments"},
        {"33 channels", [](tools::XmModule& m) { m.channels = 33; }, "status 12 (the module is outside the supported limits): more than 32 channels"},
        {"256 rows", [](tools::XmModule& m) { m.patterns[0] = tools::XmPattern(256, 2); },
         "status 12 (the module is outside the supported limits): a pattern has 0 or more than 255 rows (pattern 0)"},
        {"two samples", [](tools::XmModule& m) { m.instruments[0].samples.push_back(m.instruments[0].samples[0]); },
         "status 9 (an instrument has 2 or more samples): an instrument has 2 or more samples (instrument 1)"},
        {"header too long", [](tools::XmModule& m) { m.instruments[0].header_size = 1053; }, "status 10"},
        {"samples past 1 MB", [](tools::XmModule& m) { m.instruments[0].samples[0].length_field = 1u << 20; },
         "status 12 (the module is outside the supported limits): patterns and samples need more"},
    };
    for (const Case& c : cases) {
        tools::XmModule m = two_channel_module();
        c.change(m);
        int result = -1;
        const std::string text = describe(tools::build_xm(m), result);
        EXPECT_EQ(result, 1) << c.what;
        EXPECT_TRUE(has(text, c.verdict)) << c.what << "\n" << text;
    }
    int result = -1;
    std::vector<uint8_t> bytes = tools::build_xm(two_channel_module());
    bytes[37] = 0;
    EXPECT_TRUE(has(describe(bytes, result), "status 3 (not an XM file): not an XM file: byte 37 is not 1Ah"));
    EXPECT_TRUE(has(describe({}, result), "status 3"));
}

TEST(XmInfo, EveryTruncationOfAModuleIsDescribed) {
    const std::vector<uint8_t> whole = tools::build_xm(two_channel_module());
    for (size_t length = 0; length <= whole.size(); ++length) {
        std::ostringstream out;
        const int result = describe_xm({whole.begin(), whole.begin() + static_cast<long>(length)}, out);
        EXPECT_TRUE(result == 0 || result == 1) << length;
        EXPECT_TRUE(has(out.str(), "Loads: ")) << length;
    }
}

TEST(XmInfo, ReadsTheFileAndReportsAMissingOne) {
    const auto path = std::filesystem::temp_directory_path() / "kadmo_xm_info_test.xm";
    tools::write_xm_file(two_channel_module(), path);
    std::ostringstream out, err;
    EXPECT_EQ(run_xm_info(path.string(), out, err), 0);
    EXPECT_TRUE(has(out.str(), "File: " + path.string()));
    EXPECT_TRUE(err.str().empty());
    std::filesystem::remove(path);
    std::ostringstream out2, err2;
    EXPECT_EQ(run_xm_info(path.string(), out2, err2), 2);
    EXPECT_TRUE(has(err2.str(), "cannot open"));
}

}  // namespace
}  // namespace frontend
