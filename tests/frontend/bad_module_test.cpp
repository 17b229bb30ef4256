// The show with files in place of its module that are not modules, or not whole ones, or
// that stretch every header field: the run ends with ZOT_init's status and the host's
// fatal message, or the show plays; never a machine fault or a run that has to be
// stopped. Every run is bounded in virtual time by an Esc.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/runner/runner.h"
#include "frontend/verdict/words.h"
#include "tests/frontend/show_run.h"
#include "tools/show_data.h"
#include "tools/xm_writer.h"

namespace frontend {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr const char* FatalText = "FATAL: Program aborted, please check the README.TXT for more details !";

Bytes read_bytes(const fs::path& path) {
    const std::string text = testing::read_file_text(path);
    return Bytes(text.begin(), text.end());
}

uint32_t le32(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

class BadModuleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        show = new fs::path(testing::write_default_show("bad_module"));
        module = new Bytes(read_bytes(*show / tools::ShowModuleFileName));
    }
    static void TearDownTestSuite() {
        fs::remove_all(*show);
        delete show;
        delete module;
    }

    static fs::path module_path() { return *show / tools::ShowModuleFileName; }

    static void put_module(const Bytes& bytes) {
        fs::remove_all(module_path());
        std::ofstream out(module_path(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    struct RunResult {
        testing::ShowRun run;
        std::string timeline;
    };

    // The show with the dialog answered for `device` and Esc pressed at `esc_at`.
    static RunResult run_with(const std::string& device, const std::string& esc_at = "3s") {
        RunArguments arguments;
        arguments.device = device;
        arguments.seconds = esc_at;
        arguments.timeline = (*show / "timeline.txt").string();
        // A refused run writes no timeline: one left by an earlier run must not be read.
        fs::remove(arguments.timeline);
        RunResult r{testing::run_show_headless(*show, arguments), ""};
        r.timeline = testing::read_file_text(*show / "timeline.txt");
        return r;
    }

    static void expect_refused(const RunResult& r, uint16_t status) {
        EXPECT_EQ(r.run.exit_code, ExitCannotStart) << r.run.errors;
        EXPECT_NE(r.run.transcript.find(FatalText), std::string::npos) << r.run.transcript;
        const std::string reason = "(the player's status " + std::to_string(status) + "): " + zot_status_text(status);
        EXPECT_NE(r.run.errors.find(reason), std::string::npos) << r.run.errors;
        EXPECT_EQ(r.timeline.find("row\t"), std::string::npos) << "nothing is played";
    }

    static void expect_played(const RunResult& r) {
        EXPECT_EQ(r.run.exit_code, 0) << r.run.errors;
        EXPECT_EQ(r.run.transcript.find(FatalText), std::string::npos);
        EXPECT_NE(r.run.transcript.find("ZOT_exit: ready."), std::string::npos) << r.run.transcript;
    }

    static fs::path* show;
    static Bytes* module;
};
fs::path* BadModuleTest::show = nullptr;
Bytes* BadModuleTest::module = nullptr;

const char* const Devices[] = {"ultrasound", "sb44", "sb22", "none"};

TEST_F(BadModuleTest, FilesThatAreNotModulesAreRefusedAsNotXm) {
    const std::string text = "This is not a module.\nJust a few lines of text,\r\nand a 0x1A: \x1A\n";
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"an empty file", {}},
        {"a text file", Bytes(text.begin(), text.end())},
        {"a picture", read_bytes(*show / "data" / "bamm1.rlz")},
        {"the module's first 16 bytes only", Bytes(module->begin(), module->begin() + 16)},
    };
    for (const auto& c : cases) {
        put_module(c.bytes);
        for (const char* device : Devices) {
            SCOPED_TRACE(std::string(c.what) + ", " + device);
            expect_refused(run_with(device), 3);
        }
    }
}

TEST_F(BadModuleTest, AFolderInPlaceOfTheModuleIsNoModuleFile) {
    fs::remove_all(module_path());
    fs::create_directories(module_path());
    const RunResult r = run_with("none");
    EXPECT_EQ(r.run.exit_code, ExitUsage);
    EXPECT_NE(r.run.errors.find("has no module file \"szia_any.uuu\""), std::string::npos) << r.run.errors;
    EXPECT_EQ(r.run.transcript, "") << "nothing runs";
    fs::remove_all(module_path());
}

// The default module cut short at every 997th byte. The loader reads zeros where the
// file ends: a pattern header that is gone reads as a pattern of 0 rows, which the
// player cannot hold; past the last pattern's row count, the instruments that are gone
// read as instruments without a sample, and the show plays with what is there.
TEST_F(BadModuleTest, TheDefaultModuleCutShortIsRefusedOrPlayed) {
    const Bytes& whole = *module;
    // Pattern headers follow the 60 + 276 header bytes; each is 9 bytes (its length,
    // packing type, row count at +5, packed size at +7) and its packed data.
    const uint16_t patterns = static_cast<uint16_t>(whole[70] | whole[71] << 8);
    size_t at = 60 + le32(whole, 60);
    size_t last_pattern_header = at;
    for (uint16_t p = 0; p < patterns; ++p) {
        last_pattern_header = at;
        at += le32(whole, at) + static_cast<size_t>(whole[at + 7] | whole[at + 8] << 8);
    }
    ASSERT_LT(at, whole.size());
    int refused = 0, played = 0;
    for (size_t length = 997; length < whole.size(); length += 997) {
        put_module(Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
        // Cut before the last pattern's row count: that pattern has 0 rows.
        const bool refuse = length <= last_pattern_header + 5;
        (refuse ? refused : played)++;
        for (const char* device : Devices) {
            SCOPED_TRACE(std::to_string(length) + " bytes, " + device);
            const RunResult r = run_with(device);
            if (refuse) expect_refused(r, 12);
            else expect_played(r);
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(played, 0);
}

TEST_F(BadModuleTest, EveryHeaderFieldAtItsMaximumIsOutsideTheLimits) {
    tools::XmModule m;
    m.version = 0xFFFF;
    m.header_size = 0xFFFFFFFF;
    m.channels = 0xFFFF;
    m.restart = 0xFFFF;
    m.flags = 0xFFFF;
    m.tempo = 0xFFFF;
    m.bpm = 0xFFFF;
    m.song_length = 0xFFFF;
    m.pattern_count = 0xFFFF;
    m.instrument_count = 0xFFFF;
    m.orders.assign(256, 0xFF);
    m.patterns.push_back(tools::XmPattern(1, 4));
    m.instruments.push_back(tools::XmInstrument{});
    put_module(tools::build_xm(m));
    for (const char* device : Devices) {
        SCOPED_TRACE(device);
        expect_refused(run_with(device), 12);
    }
}

// Every count at the largest the player takes: 32 channels, 256 patterns (of one empty
// row each), 256 instruments, 256 orders, speed 255 at 639 BPM (3 interrupts a tick).
// The show plays it through to position 29, 29 rows of 765 ms.
TEST_F(BadModuleTest, EveryCountAtThePlayersLimitPlaysToTheEnd) {
    tools::XmModule m;
    m.channels = 32;
    m.tempo = 255;
    m.bpm = 639;
    m.restart = 255;
    for (int p = 0; p < 256; ++p) {
        m.orders.push_back(static_cast<uint8_t>(p));
        m.patterns.push_back(tools::XmPattern(1, 32));
    }
    m.instruments.resize(256);
    put_module(tools::build_xm(m));
    for (const char* device : Devices) {
        SCOPED_TRACE(device);
        const RunResult r = run_with(device, "60s");
        expect_played(r);
        const size_t last = r.timeline.rfind("row\t");
        ASSERT_NE(last, std::string::npos);
        const std::string line = r.timeline.substr(last, r.timeline.find('\n', last) - last);
        EXPECT_TRUE(line.ends_with("\t28\t0")) << line;
    }
}

}  // namespace
}  // namespace frontend
