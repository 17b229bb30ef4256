/*
 * Exercises the picture bank on the virtual PC: packed files go into the DOS folder, the loader
 * unpacks them into consecutive fixed-size records in RAM, and palette and pixels are then sent
 * from a record to the display. Memory around and inside the bank is first filled with a marker
 * value, so a write outside a record, or a slot that was skipped, shows up. The palette and copy
 * tests put their data straight into a record and need no files.
 */
#include "host/image_bank.h"

#include "machine/vga.h"
#include "tests/host/picture_fixture.h"
#include "tools/rlz_codec.h"
#include "tools/show_pictures.h"

namespace zot::testing {
namespace {

constexpr uint32_t Bank = 0x200000;
// Differs from each fill value the tests pack (1 to 33, 0x42, 0x55, 0x99), so a slot still holding
// it was not written.
constexpr uint8_t Untouched = 0xEE;

// The file name under the DOS folder of picture n, from its DOS path ".\data\name".
std::string host_name(int n) {
    // Skipping the leading ".\" leaves "data\bamm1.rlz", whose index 4 is the remaining backslash.
    std::string name = ImageFileNames[n] + 2;
    name[4] = '/';
    return name;
}

// A whole record in which every byte is `value`, packed as runs.
Bytes uniform_record_file(uint8_t value, uint32_t size = ImageRecordSize) {
    // A size above ImageRecordSize yields a valid file whose header claims more than one slot,
    // which the limit tests rely on.
    Bytes file;
    std::string error;
    EXPECT_TRUE(tools::rlz_encode(Bytes(size, value), 2, std::nullopt, file, error)) << error;
    return file;
}

class ImageBankTest : public PictureMachineTest {
protected:
    uint32_t record(uint32_t n) { return Bank + n * ImageRecordSize; }
    bool record_is(uint32_t n, uint8_t value) {
        const Bytes bytes = ram_bytes(record(n), ImageRecordSize);
        return std::all_of(bytes.begin(), bytes.end(), [&](uint8_t b) { return b == value; });
    }
};

TEST(ImageBankLayout, FileNamesAndRecordPlaces) {
    EXPECT_STREQ(ImageFileNames[0], ".\\data\\bamm1.rlz");
    EXPECT_STREQ(ImageFileNames[4], ".\\data\\quib!.rlz");
    EXPECT_STREQ(ImageFileNames[16], ".\\data\\halte.rlz");
    EXPECT_STREQ(ImageFileNames[17], ".\\data\\bemutat.rlz");
    EXPECT_STREQ(ImageFileNames[32], ".\\data\\ende.rlz");
    // The same names, in the same order, as the show's picture set.
    const auto& names = tools::show_picture_names();
    ASSERT_EQ(names.size(), ImageCount);
    for (int n = 0; n < ImageCount; ++n) EXPECT_EQ(std::string(ImageFileNames[n]), ".\\data\\" + names[n]);
    // A record is 5 + 768 + 64,000 = 64,773 bytes; 32 of them give the last record's offset and 33
    // the bank's size.
    EXPECT_EQ(32 * ImageRecordSize, 2'072'736u);
    EXPECT_EQ(ImageBankSize, 2'137'509u);
}

TEST_F(ImageBankTest, LoadsEveryPictureIntoItsOwnRecord) {
    // Each picture gets its own value, so a record loaded into the wrong slot is noticed.
    for (int n = 0; n < ImageCount; ++n) write_file(host_name(n), uniform_record_file(static_cast<uint8_t>(n + 1)));
    fill_ram(Bank - 16, ImageBankSize + 32, Untouched);
    load_image_bank_at(Bank);
    for (uint32_t n = 0; n < ImageCount; ++n) EXPECT_TRUE(record_is(n, static_cast<uint8_t>(n + 1))) << n;
    // First and last byte of record 32, at offsets worked out by hand rather than through
    // record().
    EXPECT_EQ(ram(Bank + 2'072'736), 33);
    EXPECT_EQ(ram(Bank + 2'137'508), 33);
    EXPECT_EQ(ram_bytes(Bank - 16, 16), Bytes(16, Untouched));
    EXPECT_EQ(ram_bytes(Bank + ImageBankSize, 16), Bytes(16, Untouched));
    EXPECT_EQ(machine().dos().open_files(), 0);
}

TEST_F(ImageBankTest, MissingOrBadFilesLeaveTheirSlotAlone) {
    for (int n = 0; n < ImageCount; ++n) write_file(host_name(n), uniform_record_file(static_cast<uint8_t>(n + 1)));
    std::filesystem::remove(folder / host_name(5));
    Bytes not_rlz = uniform_record_file(0x55);
    // Byte 3 of the header is the version digit; '3' is one the decoder refuses.
    not_rlz[3] = '3';
    write_file(host_name(9), not_rlz);
    // Picture 12 claims more than a record; the bank limits it to its own slot.
    write_file(host_name(12), uniform_record_file(0x99, ImageRecordSize + 5000));
    write_file(host_name(13), {});  // an empty file cannot carry a header
    fill_ram(Bank, ImageBankSize + 16, Untouched);
    load_image_bank_at(Bank);
    for (uint32_t n = 0; n < ImageCount; ++n) {
        // Slot 13 has no usable file, so it also catches any of picture 12's 5000 surplus bytes
        // spilling over; a good picture 13 could have covered them up.
        const uint8_t expected = n == 5 || n == 9 || n == 13 ? Untouched : n == 12 ? 0x99 : static_cast<uint8_t>(n + 1);
        EXPECT_TRUE(record_is(n, expected)) << n;
    }
}

TEST_F(ImageBankTest, OversizedLastPictureStopsAtTheBanksEnd) {
    // The only file present: the loader has to get past 32 missing ones to reach it. No later
    // record would overwrite a spill here, so the bytes after the bank are checked directly.
    write_file(host_name(32), uniform_record_file(0x42, ImageRecordSize + 100));
    fill_ram(Bank + 32 * ImageRecordSize, ImageRecordSize + 200, Untouched);
    load_image_bank_at(Bank);
    EXPECT_TRUE(record_is(32, 0x42));
    EXPECT_EQ(ram_bytes(Bank + ImageBankSize, 200), Bytes(200, Untouched));
}

TEST_F(ImageBankTest, PaletteReachesTheDacAsSixBitValues) {
    // Picture 7's entry e is (255, 3, e): the DAC gets (63, 0, e >> 2).
    Bytes palette;
    for (int e = 0; e < 256; ++e) palette.insert(palette.end(), {255, 3, static_cast<uint8_t>(e)});
    put_ram(record(7) + ImagePaletteOffset, palette);
    set_image_palette_at(Bank, 7);
    const auto& dac = machine().vga().state().dac;
    for (int e = 0; e < 256; ++e) {
        EXPECT_EQ(dac[3 * e], 63) << e;
        EXPECT_EQ(dac[3 * e + 1], 0) << e;
        EXPECT_EQ(dac[3 * e + 2], e >> 2) << e;
    }
    // No record 33 or beyond: nothing is read or sent.
    fill_ram(record(33), 1024, 0xFF);
    for (uint16_t n : {33, 100, 0xFFFF}) set_image_palette_at(Bank, n);
    EXPECT_EQ(machine().vga().state().dac[0], 63);
    // Green is the telling component: a palette read from the 0xFF bytes at record 33 would make
    // it 63, while red is 63 either way.
    EXPECT_EQ(machine().vga().state().dac[1], 0);
}

TEST_F(ImageBankTest, ShowImageCopiesEveryPixel) {
    platform::bios_set_video_mode(machine::Vga::Mode13h);
    // Picture 3's pixels do not start on a 4-byte boundary (3 * 64,773 + 773 is odd).
    Bytes pixels(ImagePixelBytes);
    // Neighbours in a row differ by 7 + y, at most 206, so they are never equal even after
    // wrapping to a byte, and a copy shifted by one pixel fails.
    for (uint32_t y = 0; y < 200; ++y)
        for (uint32_t x = 0; x < 320; ++x) pixels[y * 320 + x] = static_cast<uint8_t>(x * 7 + y * 13 + x * y);
    put_ram(record(3) + ImagePixelOffset, pixels);
    show_image_at(Bank, 3);
    EXPECT_EQ(ram_bytes(machine::FrameBufferAddress, ImagePixelBytes), pixels);

    // Numbers past the last record must leave the picture already on the screen as it is.
    show_image_at(Bank, 33);
    show_image_at(Bank, 0xFFFF);
    EXPECT_EQ(ram_bytes(machine::FrameBufferAddress, ImagePixelBytes), pixels);
}

TEST_F(ImageBankTest, ShowPicturesLoadAndShow) {
    // The default show's pictures, encoded by the tool and decoded by the bank.
    for (int n : {1, 16, 32}) {
        Bytes file;
        std::string error;
        ASSERT_TRUE(tools::rlz_encode(tools::make_show_picture(n), 2, std::nullopt, file, error)) << error;
        write_file(host_name(n), file);
    }
    load_image_bank_at(Bank);
    platform::bios_set_video_mode(machine::Vga::Mode13h);
    for (int n : {1, 16, 32}) {
        const Bytes record_bytes = tools::make_show_picture(n);
        EXPECT_EQ(ram_bytes(record(n), ImageRecordSize), record_bytes) << n;
        show_image_at(Bank, static_cast<uint16_t>(n));
        // Only the part from ImagePixelOffset on reaches the screen; the header and palette before
        // it stay in the record.
        EXPECT_EQ(ram_bytes(machine::FrameBufferAddress, ImagePixelBytes),
                  Bytes(record_bytes.begin() + ImagePixelOffset, record_bytes.end()))
            << n;
    }
}

}  // namespace
}  // namespace zot::testing
