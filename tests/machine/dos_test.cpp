/*
 * Tests the emulated DOS file calls and program exit against a real folder on disk. The fixture
 * builds a fresh folder for each test, gives its root to a machine and binds that machine as the
 * current one, which is why the dos_ calls take no machine argument. Tests then open a path, pass
 * the returned handle to seek, read and close, and compare results with the known file contents.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "machine/dos.h"
#include "tests/machine/machine_fixture.h"
#include "platform/emulated/binding.h"

namespace {

namespace fs = std::filesystem;

// A DOS folder: DATA/Pic01.RLZ (100 bytes 0..99) and szia_any.uuu, with a file beside
// the folder that must stay out of reach.
class DosTest : public ::testing::Test {
protected:
    static machine::MachineOptions options_for(const fs::path& root) {
        machine::MachineOptions options;
        options.dos_root = root.string();
        return options;
    }
    // The test name and process id keep parallel runs apart, and remove_all clears what an earlier
    // run with the same id may have left. Byte i of the picture holds the value i, so a byte read
    // back tells the position it came from.
    static fs::path make_folder() {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const fs::path base = fs::temp_directory_path() / ("kadmo_dos_" + name + "_" + std::to_string(::getpid()));
        fs::remove_all(base);
        fs::create_directories(base / "root" / "DATA");
        std::ofstream(base / "outside.txt") << "secret";
        std::ofstream picture(base / "root" / "DATA" / "Pic01.RLZ", std::ios::binary);
        for (int i = 0; i < 100; ++i) picture.put(static_cast<char>(i));
        picture.close();
        std::ofstream(base / "root" / "szia_any.uuu") << "module";
        return base;
    }
    DosTest() : base(make_folder()), m(options_for(base / "root")), binding(m) {}
    ~DosTest() override { fs::remove_all(base); }

    // The order of these members matters: the folder must exist before the machine is given its
    // root, and the binding needs a constructed machine. Destruction runs in reverse, so the
    // binding ends before its machine does.
    fs::path base;
    machine::Machine m;
    platform::ScopedBinding binding;
};

TEST_F(DosTest, PathsMapCaseInsensitivelyAndEscapesAreRefused) {
    const std::vector<std::string> opens = {"szia_any.uuu", "SZIA_ANY.UUU", ".\\data\\pic01.rlz", "data\\PIC01.rlz",
                                            ".\\.\\DaTa\\Pic01.Rlz"};
    for (const std::string& path : opens) {
        uint16_t handle = 0;
        EXPECT_TRUE(platform::dos_open(path.c_str(), 0, handle)) << path;
        platform::dos_close(handle);
    }
    // Several of these lead to files that exist: data\..\szia_any.uuu would resolve inside the
    // root, and data/pic01.rlz differs from an accepted path only in its slash. So the form of the
    // path is refused, not just a missing target.
    const std::vector<std::string> refused = {
        "..\\outside.txt", "data\\..\\szia_any.uuu", "data\\..\\..\\outside.txt", "C:szia_any.uuu",
        "C:\\szia_any.uuu", "\\szia_any.uuu", "data/pic01.rlz", "/etc/passwd", "../outside.txt",
        "missing.rlz", "data", "", "data\\\\pic01.rlz"};
    for (const std::string& path : refused) {
        uint16_t handle = 0;
        EXPECT_FALSE(platform::dos_open(path.c_str(), 0, handle)) << path;
    }
    uint16_t handle = 0;
    EXPECT_FALSE(platform::dos_open("szia_any.uuu", 1, handle)) << "write access";
}

TEST_F(DosTest, SeekMethodsReturnTheNewPositionAndReadsClampAtTheEnd) {
    uint16_t handle = 0;
    ASSERT_TRUE(platform::dos_open("data\\pic01.rlz", 0, handle));
    EXPECT_EQ(platform::dos_seek(handle, 2, 0), 100u);
    EXPECT_EQ(platform::dos_seek(handle, 0, 10), 10u);
    EXPECT_EQ(platform::dos_seek(handle, 1, 5), 15u);
    uint8_t byte = 0;
    EXPECT_EQ(platform::dos_read(handle, &byte, 1), 1);
    EXPECT_EQ(byte, 15);
    // The one-byte read moved the position from 15 to 16, so 16 - 6 gives 10.
    EXPECT_EQ(platform::dos_seek(handle, 1, -6), 10u);
    EXPECT_EQ(platform::dos_seek(handle, 2, -10), 90u);
    // The 0xEE filler shows that a short read leaves the rest of the buffer alone: from position
    // 90 only bytes 90 to 99 arrive.
    std::vector<uint8_t> buffer(2048, 0xEE);
    EXPECT_EQ(platform::dos_read(handle, buffer.data(), 2048), 10);
    EXPECT_EQ(buffer[0], 90);
    EXPECT_EQ(buffer[9], 99);
    EXPECT_EQ(buffer[10], 0xEE);
    EXPECT_EQ(platform::dos_read(handle, buffer.data(), 2048), 0);
    platform::dos_close(handle);
    EXPECT_EQ(platform::dos_read(handle, buffer.data(), 1), 0);  // closed handle
}

TEST_F(DosTest, SixteenFilesAtMost) {
    std::vector<uint16_t> handles(16);
    for (uint16_t& h : handles) ASSERT_TRUE(platform::dos_open("szia_any.uuu", 0, h));
    uint16_t extra = 0;
    EXPECT_FALSE(platform::dos_open("szia_any.uuu", 0, extra));
    platform::dos_close(handles[3]);
    EXPECT_TRUE(platform::dos_open("szia_any.uuu", 0, extra));
    // The freed handle number is handed out again.
    EXPECT_EQ(extra, handles[3]);
}

TEST_F(DosTest, TerminateEndsTheProgramWithItsCode) {
    // A second machine, so that run_program has to replace the fixture's binding and restore it,
    // even when dos_terminate cuts the program short. A program that simply returns yields 0.
    machine::Machine other(options_for(base / "root"));
    EXPECT_EQ(platform::run_program(other, [] { platform::dos_terminate(3); }), 3);
    EXPECT_EQ(platform::run_program(other, [] {}), 0);
    EXPECT_EQ(platform::current_machine(), &m);  // the outer binding is back
}

}  // namespace
