// A virtual PC in flat addressing with a DOS folder of its own, for the RLZ decoder and
// picture bank tests. Files go into the folder; memory is inspected and prepared from
// outside through the machine's RAM.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/program_state.h"
#include "player/player_state.h"
#include "machine/dos.h"
#include "machine/machine.h"
#include "platform/emulated/binding.h"
#include "platform/platform.h"
#include "player/flat.h"

namespace zot::testing {

using Bytes = std::vector<uint8_t>;

// Ten bytes: the letters RLZ, version, marker, the size with its low byte first, and a zero.
// `size` is the length after decoding, not that of the packed data: 130 is stored as 0x82, 0, 0,
// 0.
inline Bytes rlz_header(uint8_t version, uint8_t marker, uint32_t size) {
    return {'R', 'L', 'Z', version, marker, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
            static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24), 0};
}

// `size` is not compared with `packed`, so a test can ask for more or fewer bytes than the data
// yields and build truncated or overlong files.
inline Bytes rlz_file(uint8_t version, uint8_t marker, uint32_t size, const Bytes& packed) {
    Bytes file = rlz_header(version, marker, size);
    file.insert(file.end(), packed.begin(), packed.end());
    return file;
}

class PictureMachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_program_state();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite, test name and process id keep tests that run side by side in separate processes
        // out of each other's folders.
        folder = std::filesystem::temp_directory_path() /
                 (std::string("kadmo_pictures_") + info->test_suite_name() + "_" + info->name() + "_" +
                  std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        // write_file creates no folders, so a test can write to the root and data/ unless it makes
        // others itself.
        std::filesystem::create_directories(folder / "data");
        machine::MachineOptions options;
        options.dos_root = folder.string();
        machine_ = std::make_unique<machine::Machine>(options);
        binding_.emplace(*machine_);
        machine_->a20().set_open(true);  // as ZOT_init leaves it for the host area
        enter_flat_addressing();
    }
    void TearDown() override {
        // The binding was made from the machine, so it goes first; the folder is the machine's DOS
        // root and goes last.
        binding_.reset();
        machine_.reset();
        std::filesystem::remove_all(folder);
    }

    machine::Machine& machine() { return *machine_; }

    // `name` relative to the DOS folder, with '/' between folders.
    void write_file(const std::string& name, const Bytes& bytes) {
        // Truncation lets a test reuse one name for several files. The stream closes on return, so
        // the bytes are in place before the decoder opens the file.
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    uint8_t ram(uint32_t address) { return machine_->memory().read8(address); }
    // The result is a copy, so a later decode into the same area does not change it.
    Bytes ram_bytes(uint32_t address, uint32_t count) {
        const uint8_t* p = machine_->memory().view(address, count);
        return Bytes(p, p + count);
    }
    void fill_ram(uint32_t address, uint32_t count, uint8_t value) {
        uint8_t* p = machine_->memory().view(address, count);
        std::fill(p, p + count, value);
    }
    void put_ram(uint32_t address, const Bytes& bytes) {
        std::copy(bytes.begin(), bytes.end(), machine_->memory().view(address, static_cast<uint32_t>(bytes.size())));
    }

    std::filesystem::path folder;

private:
    // Declared before the binding, so that it is also destroyed after it when TearDown has not
    // run.
    std::unique_ptr<machine::Machine> machine_;
    std::optional<platform::ScopedBinding> binding_;
};

}  // namespace zot::testing
