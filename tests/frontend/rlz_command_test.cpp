/*
 * Runs the rlz command in this process through frontend::run_rlz_command, then checks the exit
 * code, the text in both streams and the files written. The fixture gives a test its own folder,
 * and run() hands its arguments and streams to the command. Round trips take a picture from PNG or
 * raw bytes to an .rlz file and back; refusals tell exit 2, for arguments and a missing input,
 * from exit 1, for a file whose content does not fit.
 */
#include "frontend/commands/rlz_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <unistd.h>

#include "tools/png_io.h"
#include "tools/rlz_codec.h"
#include "tools/show_pictures.h"

namespace {

class RlzCommand : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Test name and process id keep tests that run side by side apart. A process id can come
        // round again, so old contents are removed first; a leftover small.rlz would break the
        // check that a refused encode writes nothing.
        dir = std::filesystem::temp_directory_path() / ("kadmo_rlz_command_" + name + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const char* name) const { return (dir / name).string(); }
    // Empties both streams first, so out and err hold the text of the last run alone; a message
    // must be checked before the next run.
    int run(std::vector<std::string> args) {
        out.str("");
        err.str("");
        return frontend::run_rlz_command(args, out, err);
    }
    std::filesystem::path dir;
    std::ostringstream out, err;
};

TEST_F(RlzCommand, PngThroughRlzAndBack) {
    // The record is 5 leading bytes, 768 of palette (256 colours of 3 bytes) and 64000 pixels: 5 +
    // 768 + 64000 = 64773. Hence the offsets 5 and 773 below.
    const std::vector<uint8_t> record = tools::make_show_picture(18);
    std::string error;
    ASSERT_TRUE(tools::record_to_png(record, path("in.png"), error)) << error;

    ASSERT_EQ(run({"encode", path("in.png"), path("pic.rlz"), "--marker", "0xFE"}), 0) << err.str();
    std::vector<uint8_t> file;
    ASSERT_TRUE(tools::read_file_bytes(path("pic.rlz"), file, error));
    // No --variant was given, so '2' is the default; the digit is stored as a character, the
    // marker after it as a plain byte.
    EXPECT_EQ(file[3], '2');
    EXPECT_EQ(file[4], 0xFE);

    ASSERT_EQ(run({"info", path("pic.rlz")}), 0) << err.str();
    EXPECT_NE(out.str().find("64773 bytes (a picture record)"), std::string::npos) << out.str();

    ASSERT_EQ(run({"decode", path("pic.rlz"), path("out.png")}), 0) << err.str();
    tools::Image image;
    ASSERT_TRUE(tools::read_png(path("out.png"), image, error)) << error;
    EXPECT_EQ(image.pixels, std::vector<uint8_t>(record.begin() + 773, record.end()));
    EXPECT_EQ(image.palette, std::vector<uint8_t>(record.begin() + 5, record.begin() + 773));

    // A raw picture (palette and pixels) in, the picture record out, variant 1; the
    // record decoded to .raw goes back in as it is.
    const std::vector<uint8_t> raw(record.begin() + 5, record.end());
    ASSERT_TRUE(tools::write_file_bytes(path("raw.bin"), raw, error));
    ASSERT_EQ(run({"encode", path("raw.bin"), path("raw.rlz"), "--variant", "1"}), 0) << err.str();
    ASSERT_EQ(run({"decode", path("raw.rlz"), path("back.raw")}), 0) << err.str();
    std::vector<uint8_t> back;
    ASSERT_TRUE(tools::read_file_bytes(path("back.raw"), back, error));
    // raw.bin had 64768 bytes and the record has 64773, so encode put the five leading bytes in
    // front again.
    EXPECT_EQ(back, record);
    ASSERT_EQ(run({"encode", path("back.raw"), path("again.rlz")}), 0) << err.str();

    // Pixels alone get the VGA's own colours.
    ASSERT_TRUE(tools::write_file_bytes(path("pixels.bin"), std::vector<uint8_t>(raw.begin() + 768, raw.end()), error));
    ASSERT_EQ(run({"encode", path("pixels.bin"), path("pixels.rlz")}), 0) << err.str();
    ASSERT_EQ(run({"decode", path("pixels.rlz"), path("pixels.png")}), 0) << err.str();
    ASSERT_TRUE(tools::read_png(path("pixels.png"), image, error)) << error;
    EXPECT_EQ(image.pixels, std::vector<uint8_t>(record.begin() + 773, record.end()));
    // Blue is 42 of 63 in the VGA's 6-bit colours, and 42 * 255 / 63 = 170 in 8 bits.
    EXPECT_EQ(std::vector<uint8_t>(image.palette.begin(), image.palette.begin() + 6),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 170}));  // black, blue
}

TEST_F(RlzCommand, RefusesBadUseAndBadFiles) {
    std::string error;
    // Three bytes serve two refusals: they are no RLZ file for info, and no picture size for
    // encode.
    ASSERT_TRUE(tools::write_file_bytes(path("raw.bin"), {1, 2, 3}, error));
    EXPECT_EQ(run({}), 2);
    EXPECT_EQ(run({"encode", path("raw.bin")}), 2);
    EXPECT_EQ(run({"encode", path("raw.bin"), path("x.rlz"), "--variant", "3"}), 2);
    // 5 is a byte value, so what is refused is a marker together with variant 1.
    EXPECT_EQ(run({"encode", path("raw.bin"), path("x.rlz"), "--variant", "1", "--marker", "5"}), 2);
    EXPECT_EQ(run({"encode", path("raw.bin"), path("x.rlz"), "--marker", "256"}), 2);
    EXPECT_EQ(run({"info", path("raw.bin")}), 1);  // not an RLZ file
    EXPECT_NE(err.str().find("not an RLZ file"), std::string::npos);
    EXPECT_EQ(run({"info", path("missing.rlz")}), 2);
    EXPECT_NE(err.str().find("does not exist"), std::string::npos) << err.str();
    // Raw input only at a picture's sizes, said with the sizes.
    EXPECT_EQ(run({"encode", path("raw.bin"), path("small.rlz")}), 1);
    EXPECT_NE(err.str().find("3 bytes"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("64000"), std::string::npos) << err.str();
    EXPECT_FALSE(std::filesystem::exists(path("small.rlz")));
    std::vector<uint8_t> small;
    // The codec is called directly because the command refuses to encode 3 bytes; the result is a
    // valid RLZ file that holds no picture.
    ASSERT_TRUE(tools::rlz_encode({1, 2, 3}, 2, std::nullopt, small, error)) << error;
    ASSERT_TRUE(tools::write_file_bytes(path("small.rlz"), small, error));
    EXPECT_EQ(run({"decode", path("small.rlz"), path("small.png")}), 1);  // 3 bytes are no picture
    // The same input gave 1 just above; 2 here shows that the output's extension is judged before
    // the content.
    EXPECT_EQ(run({"decode", path("small.rlz"), path("small.jpg")}), 2);  // PNG or raw only
    EXPECT_NE(err.str().find(".png"), std::string::npos) << err.str();
    EXPECT_FALSE(std::filesystem::exists(path("small.jpg")));
    // raw.bin also has a wrong size, which would give 1, so the check for equal paths comes first.
    EXPECT_EQ(run({"encode", path("raw.bin"), path("raw.bin")}), 2);  // not onto its input
    EXPECT_NE(err.str().find("overwritten"), std::string::npos) << err.str();
    EXPECT_EQ(run({"encode", path("raw.bin"), path("x.rlz"), "--marker", "300"}), 2);
    EXPECT_NE(err.str().find("0-255"), std::string::npos) << err.str();
}

TEST_F(RlzCommand, HelpListsTheCommandsAndEachHasItsOwn) {
    EXPECT_EQ(run({"--help"}), 0);
    for (const char* command : {"encode", "decode", "info"}) EXPECT_NE(out.str().find(command), std::string::npos);
    EXPECT_EQ(run({"encode", "--help"}), 0);
    EXPECT_NE(out.str().find("--marker"), std::string::npos) << out.str();
    EXPECT_EQ(run({"decode", "-h"}), 0);
    EXPECT_NE(out.str().find(".raw"), std::string::npos) << out.str();
    EXPECT_EQ(run({"pack", "a", "b"}), 2);
}

// std::nullopt means refused, which keeps a valid 0 apart from a failure. The whole text must be a
// number from 0 to 255: a prefix without digits or a trailing letter is refused, not read in part.
TEST(RlzCommandValues, ByteValues) {
    EXPECT_EQ(frontend::parse_byte_value("0"), 0);
    EXPECT_EQ(frontend::parse_byte_value("254"), 254);
    EXPECT_EQ(frontend::parse_byte_value("0xfe"), 254);
    EXPECT_EQ(frontend::parse_byte_value("0XFF"), 255);
    EXPECT_EQ(frontend::parse_byte_value("256"), std::nullopt);
    EXPECT_EQ(frontend::parse_byte_value("-1"), std::nullopt);
    EXPECT_EQ(frontend::parse_byte_value("0x"), std::nullopt);
    EXPECT_EQ(frontend::parse_byte_value("12a"), std::nullopt);
}

}  // namespace
