// `play --seek`: the run gets to the seek's moment in virtual time without a sound and
// plays on from there; what it writes is, sample for sample, what a run from the start
// plays from that moment, on every device.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "frontend/runner/run_settings.h"
#include "frontend/runner/runner.h"
#include "tests/frontend/show_run.h"

namespace frontend {
namespace {

namespace fs = std::filesystem;

// The sound `play` writes of the default show's module, after the WAV's header.
std::string played_sound(const fs::path& module, const fs::path& wav, const std::string& device,
                         const std::string& seconds, const std::optional<std::string>& seek) {
    RunArguments arguments;
    arguments.headless = true;
    arguments.device = device;
    arguments.seconds = seconds;
    arguments.seek = seek;
    arguments.wav = wav.string();
    PlayRequest request;
    request.module = module;
    request.settings = make_run_settings(arguments, false);
    std::ostringstream out, err;
    EXPECT_EQ(run_play(request, out, err), 0) << err.str();
    return testing::read_file_text(wav).substr(44);
}

TEST(Seek, WhatFollowsIsWhatAStraightRunPlaysFromThere) {
    const fs::path show = testing::write_default_show("seek");
    const fs::path module = show / "szia_any.uuu";
    const struct {
        const char* device;
        size_t frame_bytes, rate;
    } devices[] = {{"ultrasound", 4, 44100}, {"sb44", 2, 21739}, {"sb22", 1, 43478}};
    for (const auto& d : devices) {
        SCOPED_TRACE(d.device);
        const std::string straight = played_sound(module, show / "straight.wav", d.device, "9", std::nullopt);
        // 4.5 s into the song, 3 s of it.
        const std::string sought = played_sound(module, show / "sought.wav", d.device, "3", "4.5");
        const size_t second = d.frame_bytes * d.rate;
        ASSERT_GT(sought.size(), 3 * second);
        // Where the straight run has the same sound: after the 4.5 s, and the loading's
        // silence before the song's first row (well under a second).
        const size_t at = straight.find(sought.substr(0, second / 10));
        ASSERT_NE(at, std::string::npos) << "the sound after the seek is nowhere in the straight run";
        EXPECT_EQ(at % d.frame_bytes, 0u);
        EXPECT_GE(at, 45 * second / 10);
        EXPECT_LT(at, 55 * second / 10);
        // Up to the Esc that ends the sought run, 3 s after its moment.
        const size_t heard = 3 * second - d.frame_bytes;
        EXPECT_TRUE(straight.compare(at, heard, sought, 0, heard) == 0) << "the sound differs after the seek";
    }
    fs::remove_all(show);
}

}  // namespace
}  // namespace frontend
