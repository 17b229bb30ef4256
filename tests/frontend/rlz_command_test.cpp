#include "frontend/rlz_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tools/png_io.h"
#include "tools/rlz_codec.h"
#include "tools/show_pictures.h"

namespace {

class RlzCommand : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              (std::string("kadmo_rlz_command_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const char* name) const { return (dir / name).string(); }
    int run(std::vector<std::string> args) {
        out.str("");
        err.str("");
        return frontend::run_rlz_command(args, out, err);
    }
    std::filesystem::path dir;
    std::ostringstream out, err;
};

TEST_F(RlzCommand, PngThroughRlzAndBack) {
    const std::vector<uint8_t> record = tools::make_show_picture(18);
    std::string error;
    ASSERT_TRUE(tools::record_to_png(record, path("in.png"), error)) << error;

    ASSERT_EQ(run({"encode", path("in.png"), path("pic.rlz"), "--marker", "0xFE"}), 0) << err.str();
    std::vector<uint8_t> file;
    ASSERT_TRUE(tools::read_file_bytes(path("pic.rlz"), file, error));
    EXPECT_EQ(file[3], '2');
    EXPECT_EQ(file[4], 0xFE);

    ASSERT_EQ(run({"info", path("pic.rlz")}), 0) << err.str();
    EXPECT_NE(out.str().find("64773 bytes (a picture record)"), std::string::npos) << out.str();

    ASSERT_EQ(run({"decode", path("pic.rlz"), path("out.png")}), 0) << err.str();
    tools::Image image;
    ASSERT_TRUE(tools::read_png(path("out.png"), image, error)) << error;
    EXPECT_EQ(image.pixels, std::vector<uint8_t>(record.begin() + 773, record.end()));
    EXPECT_EQ(image.palette, std::vector<uint8_t>(record.begin() + 5, record.begin() + 773));

    // Raw bytes in, raw bytes out, variant 1.
    ASSERT_TRUE(tools::write_file_bytes(path("raw.bin"), {1, 2, 2, 2, 200}, error));
    ASSERT_EQ(run({"encode", path("raw.bin"), path("raw.rlz"), "--variant", "1"}), 0) << err.str();
    ASSERT_EQ(run({"decode", path("raw.rlz"), path("raw.out")}), 0) << err.str();
    std::vector<uint8_t> back;
    ASSERT_TRUE(tools::read_file_bytes(path("raw.out"), back, error));
    EXPECT_EQ(back, (std::vector<uint8_t>{1, 2, 2, 2, 200}));
}

TEST_F(RlzCommand, RefusesBadUseAndBadFiles) {
    std::string error;
    ASSERT_TRUE(tools::write_file_bytes(path("raw.bin"), {1, 2, 3}, error));
    EXPECT_EQ(run({}), 2);
    EXPECT_EQ(run({"encode", path("raw.bin")}), 2);
    EXPECT_EQ(run({"encode", path("raw.bin"), path("x.rlz"), "--variant", "3"}), 2);
    EXPECT_EQ(run({"encode", path("raw.bin"), path("x.rlz"), "--variant", "1", "--marker", "5"}), 2);
    EXPECT_EQ(run({"encode", path("raw.bin"), path("x.rlz"), "--marker", "256"}), 2);
    EXPECT_EQ(run({"info", path("raw.bin")}), 1);  // not an RLZ file
    EXPECT_NE(err.str().find("not an RLZ file"), std::string::npos);
    EXPECT_EQ(run({"info", path("missing.rlz")}), 1);
    ASSERT_EQ(run({"encode", path("raw.bin"), path("small.rlz")}), 0);
    EXPECT_EQ(run({"decode", path("small.rlz"), path("small.png")}), 1);  // 3 bytes are no picture
}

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
