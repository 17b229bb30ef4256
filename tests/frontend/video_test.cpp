// --video: the container by the file's extension, ffmpeg found in PATH (and the message
// when it is not), a recording fed by hand decoded back to exactly the pictures and the
// sound it was given, and short recordings of the show through the command line.
#include "frontend/outputs/video_recorder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "machine/clock.h"
#include "machine/vga.h"
#include "tests/frontend/show_run.h"

namespace frontend {
namespace {

namespace fs = std::filesystem;
using machine::ClockRateHz;
using machine::Ticks;

// ffprobe's "key=value" lines for the streams (and the container's duration) of a file.
std::vector<std::map<std::string, std::string>> probe(const fs::path& file, const fs::path& scratch) {
    // ffprobe is looked for beside the ffmpeg that the search finds, so the tests that call this
    // first skip themselves when there is no ffmpeg.
    const fs::path ffprobe = find_ffmpeg(std::getenv("PATH")).parent_path() / "ffprobe";
    // -count_frames decodes the streams, so nb_read_frames is a real count and not a header's
    // claim. noprint_wrappers=0 keeps the [STREAM] and [FORMAT] lines at which the loop below
    // splits the output.
    const testing::ProgramRun r = testing::run_program({ffprobe.string(), "-v", "error", "-count_frames", "-show_entries",
                                      "stream=codec_type,codec_name,width,height,pix_fmt,display_aspect_ratio,"
                                      "r_frame_rate,sample_rate,channels,nb_read_frames:format=duration",
                                      "-of", "default=noprint_wrappers=0", file.string()},
                                     scratch);
    // An ASSERT cannot stand in a function that returns a value. After a failed run the parsing
    // goes on, and the callers stop at their own check for three sections.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::map<std::string, std::string>> sections;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        // An opening wrapper starts a new map. Closing wrappers hold no '=' and are dropped, and a
        // pair before the first wrapper is skipped because back() needs a section to exist.
        if (line == "[STREAM]" || line == "[FORMAT]") sections.emplace_back();
        else if (const size_t eq = line.find('='); eq != std::string::npos && !sections.empty())
            sections.back()[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // The order is ffprobe's: the streams as they lie in the file, then the container. The callers
    // index by it: 0 is the video, 1 the sound, 2 the format with the duration.
    return sections;
}

// "35043/500" as a number.
double frame_rate(const std::string& fraction) {
    // The text must hold a slash, as ffprobe writes its rates: 35043 / 500 gives 70.086.
    const size_t slash = fraction.find('/');
    return std::stod(fraction.substr(0, slash)) / std::stod(fraction.substr(slash + 1));
}

// MP4 keeps the rate exactly (70086/1000 = 35043/500). Matroska counts time in
// milliseconds and states the frame length in nanoseconds: the rate is as near as that.
void expect_vga_rate(const std::map<std::string, std::string>& video, bool exact) {
    // A frame lasts about 14.27 ms. One nanosecond more or less moves the rate by about 0.000005,
    // well within the 0.0001 allowed for Matroska.
    if (exact) EXPECT_EQ(video.at("r_frame_rate"), "35043/500");
    else EXPECT_NEAR(frame_rate(video.at("r_frame_rate")), 70.086, 1e-4) << video.at("r_frame_rate");
}

// Gives each test an empty folder of its own and removes it afterwards, also when an ASSERT or a
// skip ended the test early. Shows made by write_default_show are removed by the tests themselves.
class VideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name and the process number keep tests that run at the same time out of each
        // other's folders.
        scratch = fs::temp_directory_path() / ("kadmo_video_" + std::string(info->name()) + "_" + std::to_string(getpid()));
        // A killed run may have left a folder behind and its process number can come round again,
        // so the folder is emptied before use.
        fs::remove_all(scratch);
        fs::create_directories(scratch);
    }
    void TearDown() override { fs::remove_all(scratch); }

    static bool have_ffmpeg() { return !find_ffmpeg(std::getenv("PATH")).empty(); }

    fs::path scratch;
};

TEST_F(VideoTest, TheFileNameChoosesTheContainer) {
    // The ending counts in either case, and only the last one: show.mp4.txt is refused. A name
    // that is nothing but ".mkv" has no extension, just as "mp4" without a dot has none.
    const std::pair<const char*, std::optional<VideoContainer>> cases[] = {
        {"show.mp4", VideoContainer::Mp4}, {"dir.x/SHOW.MP4", VideoContainer::Mp4}, {"a.Mkv", VideoContainer::Mkv},
        {"show.avi", std::nullopt},        {"show", std::nullopt},                  {"mp4", std::nullopt},
        {"show.mp4.txt", std::nullopt},    {".mkv", std::nullopt},
    };
    for (const auto& [name, container] : cases) EXPECT_EQ(video_container_for(name), container) << name;

    // Refused before anything runs, with what the names must be.
    try {
        // The constructor has to throw here. This test does not skip without ffmpeg, so the
        // complaint about the name must come even on a machine that lacks it.
        VideoRecorder recorder(scratch / "show.webm");
        ADD_FAILURE() << "a .webm file was taken";
    } catch (const VideoError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("show.webm must end in .mp4"), std::string::npos) << message;
        EXPECT_NE(message.find(".mkv"), std::string::npos) << message;
    }
}

TEST_F(VideoTest, AShowThatCannotStartLeavesNoVideo) {
    if (!have_ffmpeg()) GTEST_SKIP() << FfmpegMissingMessage;
    // A missing folder for the file is found before the run.
    EXPECT_THROW(VideoRecorder(scratch / "missing" / "show.mkv"), VideoError);

    const fs::path show = testing::write_default_show("video_no_start");
    // The temporary stream closes at the end of the statement, so the spoiled module is on disk
    // before the show is run.
    std::ofstream(show / "szia_any.uuu", std::ios::trunc) << "not a module";
    RunArguments arguments;
    arguments.video = (scratch / "show.mkv").string();
    const testing::ShowRun r = testing::run_show_headless(show, arguments);
    fs::remove_all(show);
    EXPECT_EQ(r.exit_code, ExitCannotStart);
    EXPECT_NE(r.errors.find("status 3"), std::string::npos) << r.errors;
    // Both names are checked: the one asked for and the one with .part added, so that neither a
    // finished nor a half-written file stays behind.
    EXPECT_FALSE(fs::exists(scratch / "show.mkv"));
    EXPECT_FALSE(fs::exists(scratch / "show.mkv.part"));
}

TEST_F(VideoTest, FfmpegIsTheFirstRunnableOneInPath) {
    // A file made by ofstream has no execute permission, so the one in plain stays unrunnable
    // while the other two are given theirs below.
    const fs::path plain = scratch / "plain", runnable = scratch / "runnable", later = scratch / "later";
    for (const fs::path& folder : {plain, runnable, later}) {
        fs::create_directories(folder);
        std::ofstream(folder / "ffmpeg") << "#!/bin/sh\n";
    }
    fs::permissions(runnable / "ffmpeg", fs::perms::owner_all);
    fs::permissions(later / "ffmpeg", fs::perms::owner_all);
    fs::create_directories(scratch / "folder" / "ffmpeg");  // a folder of that name is no program

    // The folders ahead of runnable must each be passed over for a different reason: one does not
    // exist, one holds a folder called ffmpeg, one holds a file that cannot be run. The last
    // folder shows that the search stops at the first match.
    const std::string search =
        (scratch / "none").string() + ":" + (scratch / "folder").string() + ":" + plain.string() + ":" +
        runnable.string() + ":" + later.string();
    EXPECT_EQ(find_ffmpeg(search.c_str()), runnable / "ffmpeg");
    // No match gives an empty path, which is what have_ffmpeg tests for.
    EXPECT_EQ(find_ffmpeg((scratch / "none").c_str()), fs::path());
    EXPECT_EQ(find_ffmpeg(""), fs::path());
}

TEST_F(VideoTest, WithoutFfmpegTheShowIsNotRunAndTheMessageSaysWhatToInstall) {
    const fs::path show = testing::write_default_show("video_no_ffmpeg");
    // The last argument is the PATH the program gets. The folder "empty" is not created, so no
    // ffmpeg is found even where one is installed, and the test needs no skip.
    const testing::ProgramRun r = testing::run_program(
        {KADMO_BINARY, "--headless", "--video", (scratch / "show.mp4").string(), show.string()}, scratch,
        (scratch / "empty").string());
    fs::remove_all(show);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, std::string("kadmo: ") + FfmpegMissingMessage + "\n");
    EXPECT_EQ(r.out, "") << "the show does not run";
    EXPECT_FALSE(fs::exists(scratch / "show.mp4"));
}

TEST_F(VideoTest, AnFfmpegThatFailsIsReportedAndLeavesNoFile) {
    // An "ffmpeg" that reads none of its input and says why it gives up: the pictures
    // written to it meet a closed pipe, which must not end kadmo by SIGPIPE.
    const fs::path bin = scratch / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "ffmpeg") << "#!/bin/sh\necho 'first line' >&2\necho 'Unknown encoder libx264' >&2\nexit 1\n";
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    const fs::path show = testing::write_default_show("video_bad_ffmpeg");
    const fs::path file = scratch / "show.mp4";
    // The folder with the failing script comes first in PATH, so it wins over an installed ffmpeg.
    const testing::ProgramRun r =
        testing::run_program({KADMO_BINARY, "--headless", "--seconds", "1", "--video", file.string(), show.string()}, scratch,
                    bin.string() + ":/usr/bin:/bin");
    fs::remove_all(show);
    EXPECT_EQ(r.exit_code, 2);
    // The script's two lines of error output appear joined by a space in a single message line.
    EXPECT_EQ(r.err, "kadmo: ffmpeg could not write the video " + file.string() +
                         ": first line Unknown encoder libx264\n");
    EXPECT_NE(r.out.find("ZOT_exit: ready."), std::string::npos) << "the show ran";
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(file.string() + ".part"));
}

// Synthetic pictures: pixel p of picture `seed` is (p * 7 + seed) mod 256; DAC entry i
// is (i + seed, 3i, 255 - i), each mod 64.
std::vector<uint8_t> test_pixels(int seed) {
    // As 7 is odd, any 256 pixels in a row hold all 256 values, so every DAC entry is used.
    // Picture 1 begins 1, 8, 15; picture 2 differs from it at every pixel.
    std::vector<uint8_t> pixels(machine::FrameBufferBytes);
    for (size_t p = 0; p < pixels.size(); ++p) pixels[p] = static_cast<uint8_t>(p * 7 + static_cast<size_t>(seed));
    return pixels;
}
std::array<uint8_t, 768> test_dac(int seed) {
    // With seed 1, entry 70 is (71, 210, 185) mod 64, that is (7, 18, 57).
    std::array<uint8_t, 768> dac{};
    for (int i = 0; i < 256; ++i) {
        dac[3 * i] = static_cast<uint8_t>((i + seed) & 63);
        dac[3 * i + 1] = static_cast<uint8_t>((3 * i) & 63);
        dac[3 * i + 2] = static_cast<uint8_t>((255 - i) & 63);
    }
    return dac;
}
// The monitor's RGB for a picture: a 6-bit DAC value c shows as c * 255 / 63, rounded,
// as in the PNG frames.
std::vector<uint8_t> expected_rgb(const std::vector<uint8_t>& pixels, const std::array<uint8_t, 768>& dac) {
    // Three bytes per pixel in the order red, green, blue, the layout of the rgb24 output that it
    // is compared with.
    std::vector<uint8_t> rgb;
    for (uint8_t p : pixels)
        for (int k = 0; k < 3; ++k) {
            const uint8_t c = dac[3 * p + k];
            // Adding 31, half of 63 rounded down, makes the integer division round to the nearest:
            // 16 gives 4111 / 63 = 65, where the exact value is 64.76.
            rgb.push_back(static_cast<uint8_t>((c * 255 + 31) / 63));
        }
    return rgb;
}

// The time of refresh n at 70.086 Hz, so refresh 2 comes at about 28.54 ms. It is worked out from
// n each time, so rounding does not add up over refreshes, and the 128-bit product cannot overflow
// before the division.
Ticks refresh_at(uint64_t n) { return static_cast<Ticks>(static_cast<unsigned __int128>(n) * ClockRateHz * 1000 / 70086); }

TEST_F(VideoTest, LosslessVideoHoldsEveryRefreshAndTheSoundInStep) {
    if (!have_ffmpeg()) GTEST_SKIP() << FfmpegMissingMessage;
    const fs::path file = scratch / "fed.mkv";
    VideoRecorder recorder(file);

    const std::vector<uint8_t> a = test_pixels(1), b = test_pixels(2);
    const std::array<uint8_t, 768> dac_a = test_dac(1), dac_b = test_dac(2);
    // Refreshes 0-1 text, 2-5 picture a, 6-8 picture b, 9 text, 10-11 a, 12-13 text.
    const char shown[] = "ttaaaabbbtaatt";
    const machine::AudioFormat format{44100, 2, machine::SampleFormat::Signed16};
    recorder.audio_format(format);
    // 100 stereo frames of a value that is not silence, so they would show in the decoded sound if
    // they were kept.
    const std::vector<uint8_t> early(400, 0x11);
    recorder.audio_frames(early.data(), early.size(), 0);  // before any picture: left out

    // Sound: a block 10 ms after the first picture, and one after a pause of 20 ms and
    // half a frame.
    auto stereo_ramp = [](int frames, int from) {
        // Samples are 16-bit, low byte first, with left rising by 5 and right falling by 3 per
        // frame, so swapped sides or a slip of one frame would show. From 1, the first frame is 5
        // and -3: 05 00 FD FF. The largest value used, 2499 * 5 = 12495, fits 16 bits.
        std::vector<uint8_t> bytes;
        for (int f = 0; f < frames; ++f)
            for (int side = 0; side < 2; ++side) {
                const auto v = static_cast<uint16_t>(static_cast<int16_t>((from + f) * (side ? -3 : 5)));
                bytes.push_back(static_cast<uint8_t>(v));
                bytes.push_back(static_cast<uint8_t>(v >> 8));
            }
        return bytes;
    };
    const std::vector<uint8_t> first = stereo_ramp(1000, 1), second = stereo_ramp(500, 2000);
    // Refresh 2 shows the first picture and is the zero of the recording; the sound is placed
    // relative to it.
    const Ticks start = refresh_at(2);
    const Ticks first_at = start + 10 * machine::UnitsPerMillisecond;
    // The first block's 1000 frames, then 20 ms, which is 882 frames, then half a frame. The half
    // keeps the pause clear of the 882 mark, so the truncated divisions cannot pull it down to
    // 881.
    const Ticks second_at = first_at + 1000 * ClockRateHz / 44100 + 20 * machine::UnitsPerMillisecond +
                            ClockRateHz / 44100 / 2;

    machine::VgaState vga;
    // The terminating zero of the string is not a refresh, hence the minus one: 14 refreshes.
    for (uint64_t n = 0; n < sizeof shown - 1; ++n) {
        vga.mode = shown[n] == 't' ? machine::Vga::ModeText : machine::Vga::Mode13h;
        // A text refresh still carries picture a and its palette, so a recorder that ignored the
        // mode would show a where black is expected.
        vga.pixels = shown[n] == 'b' ? b.data() : a.data();
        vga.dac = shown[n] == 'b' ? dac_b : dac_a;
        recorder.display_refresh(vga, refresh_at(n));
        // The time stamp places the sound, not the moment of the call: this block starts at about
        // 38.5 ms and arrives after refresh 3 at 42.8 ms, while the second is stamped 81.2 ms and
        // arrives after refresh 5 at 71.3 ms.
        if (n == 3) recorder.audio_frames(first.data(), first.size(), first_at);
        if (n == 5) recorder.audio_frames(second.data(), second.size(), second_at);
    }
    // Refreshes 2 to 11 count. The text screen at 9 is kept because pictures follow it; the two at
    // the end are left out.
    EXPECT_EQ(recorder.video_frames(), 10u);
    // The file can be read back only once the recording is finished, so a failure here ends the
    // test.
    ASSERT_TRUE(recorder.finish());

    const auto sections = probe(file, scratch);
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].at("codec_name"), "ffv1");
    EXPECT_EQ(sections[0].at("width"), "320");
    EXPECT_EQ(sections[0].at("height"), "200");
    // 320 by 200 dots fill a 4:3 screen only if each dot is taller than wide, 5 to 6; the file has
    // to say so.
    EXPECT_EQ(sections[0].at("display_aspect_ratio"), "4:3");
    expect_vga_rate(sections[0], false);
    EXPECT_EQ(sections[0].at("nb_read_frames"), "10");
    EXPECT_EQ(sections[1].at("codec_name"), "flac");
    EXPECT_EQ(sections[1].at("sample_rate"), "44100");
    EXPECT_EQ(sections[1].at("channels"), "2");

    // The pictures back, refresh by refresh; the text screen in between is black.
    const fs::path ffmpeg = find_ffmpeg(std::getenv("PATH"));
    const fs::path rgb_file = scratch / "back.rgb", pcm_file = scratch / "back.pcm";
    // passthrough keeps ffmpeg from repeating or dropping pictures to even out the time stamps, so
    // the raw file holds exactly the frames stored.
    testing::ProgramRun r = testing::run_program({ffmpeg.string(), "-v", "error", "-i", file.string(), "-map", "0:v", "-fps_mode",
                                "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", rgb_file.string()},
                               scratch);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string rgb_text = testing::read_file_text(rgb_file);
    const std::vector<uint8_t> rgb(rgb_text.begin(), rgb_text.end());
    const std::vector<uint8_t> rgb_a = expected_rgb(a, dac_a), rgb_b = expected_rgb(b, dac_b);
    const std::vector<uint8_t> black(rgb_a.size(), 0);
    // The loop below steps through rgb by whole pictures, so a wrong size must stop the test
    // before it reads past the end.
    ASSERT_EQ(rgb.size(), 10 * rgb_a.size());
    for (size_t f = 0; f < 10; ++f) {
        // Video frame f is refresh f + 2; frame 7 is thus the text screen at refresh 9.
        const char kind = shown[2 + f];
        const std::vector<uint8_t>& expected = kind == 'a' ? rgb_a : kind == 'b' ? rgb_b : black;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), rgb.begin() + static_cast<long>(f * rgb_a.size())))
            << "video frame " << f << " should be " << kind;
    }

    // The sound back: 10 ms of silence (441 frames) from the first picture on, the first
    // block, 882 frames of silence for the pause, the second block.
    r = testing::run_program({ffmpeg.string(), "-v", "error", "-i", file.string(), "-map", "0:a", "-f", "s16le", pcm_file.string()},
                    scratch);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string pcm = testing::read_file_text(pcm_file);
    // A frame is 4 bytes. In all 441 + 1000 + 882 + 500 = 2823 frames are expected, about 64 ms,
    // with no silence added after them although the pictures last about 143 ms.
    std::string expected(441 * 4, '\0');
    expected.append(first.begin(), first.end());
    expected.append(882 * 4, '\0');
    expected.append(second.begin(), second.end());
    EXPECT_EQ(pcm.size(), expected.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print the whole sound; the sizes are
    // compared on their own above.
    EXPECT_TRUE(pcm == expected);
    EXPECT_FALSE(fs::exists(file.string() + ".part"));
}

TEST_F(VideoTest, ShortRecordingsOfTheShowHaveTheVgaRateAndTheSound) {
    if (!have_ffmpeg()) GTEST_SKIP() << FfmpegMissingMessage;
    const fs::path show = testing::write_default_show("video_show");
    // MP4 is expected with the picture doubled to 640 by 400 and the sound at 48000 Hz, Matroska
    // with the 320 by 200 dots and a sound rate that depends on the device, mono included.
    const struct {
        const char* device;
        const char* name;
        const char* video_codec;
        const char* size[2];
        const char* pix_fmt;
        const char* audio_codec;
        const char* rate;
        const char* channels;
    } cases[] = {
        {"sb44", "show.mp4", "h264", {"640", "400"}, "yuv420p", "aac", "48000", "2"},
        {"ultrasound", "show.mkv", "ffv1", {"320", "200"}, "bgr0", "flac", "44100", "2"},
        {"sb22", "SHOW.MKV", "ffv1", {"320", "200"}, "bgr0", "flac", "43478", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = scratch / c.name;
        const testing::ProgramRun r = testing::run_program({KADMO_BINARY, "--headless", "--device", c.device, "--seconds", "3",
                                          "--video", file.string(), show.string()},
                                         scratch);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const auto sections = probe(file, scratch);
        ASSERT_EQ(sections.size(), 3u);
        const auto& video = sections[0];
        const auto& audio = sections[1];
        EXPECT_EQ(video.at("codec_name"), c.video_codec);
        EXPECT_EQ(video.at("width"), c.size[0]);
        EXPECT_EQ(video.at("height"), c.size[1]);
        EXPECT_EQ(video.at("pix_fmt"), c.pix_fmt);
        EXPECT_EQ(video.at("display_aspect_ratio"), "4:3");
        expect_vga_rate(video, std::string(c.video_codec) == "h264");
        // From the first picture (mode 13h is set at once) to Esc at 3 s: about 210
        // refreshes.
        const int frames = std::stoi(video.at("nb_read_frames"));
        // 3 s at 70.086 Hz are 210.26 refreshes, so 211 is the most that fit. The lower limit
        // leaves about 0.14 s for the time before the first picture.
        EXPECT_GE(frames, 200);
        EXPECT_LE(frames, 211);
        EXPECT_EQ(audio.at("codec_name"), c.audio_codec);
        EXPECT_EQ(audio.at("sample_rate"), c.rate);
        EXPECT_EQ(audio.at("channels"), c.channels);
        // The container must last as long as its pictures, to within 0.05 s or about 3.5
        // refreshes: 210 frames are 2.996 s. Sound running on well past the last picture would
        // show here.
        EXPECT_NEAR(std::stod(sections[2].at("duration")), frames / 70.086, 0.05);
    }
    fs::remove_all(show);
}

}  // namespace
}  // namespace frontend
