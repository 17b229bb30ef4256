// Writes the seed corpora of the fuzz targets, made by the project's own writers:
// modules from the XM writer (the default show's music and small variations), pictures
// from the RLZ encoder in both variants.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tools/rlz_codec.h"
#include "tools/show_music.h"
#include "tools/show_pictures.h"
#include "tools/xm_writer.h"

namespace {

// Replaces the file at path. The prefix byte goes in front only when with_prefix is set, so a
// prefix of 0 can still be asked for.
void write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, uint8_t prefix = 0, bool with_prefix = false) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (with_prefix) out.put(static_cast<char>(prefix));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One 16-row pattern, played twice through orders {0, 0}. Channel 0 starts instrument 1 with the
// given effect on row 0 and gets a key-off on row 4; the other channels are left as XmPattern
// makes them.
tools::XmModule tiny_module(uint16_t channels, uint8_t effect, uint8_t parameter) {
    tools::XmModule m;
    m.channels = channels;
    tools::XmPattern p(16, channels);
    p.at(0, 0) = tools::XmCell{tools::xm_note(0, 4), 1, 0x40, effect, parameter};
    p.at(4, 0) = tools::XmCell{tools::XmKeyOff, 0, 0, 0, 0};
    m.patterns.push_back(p);
    m.orders = {0, 0};
    tools::XmInstrument ins;
    tools::XmSample s;
    std::vector<int8_t> wave(256);
    // The cast wraps, which gives a repeating ramp: i = 42 stores 126, i = 43 stores 129 - 256 =
    // -127.
    for (size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<int8_t>(i * 3);
    s.set_8bit(wave);
    s.type = tools::XmLoopForward;
    s.loop_length = 128;
    ins.samples.push_back(s);
    m.instruments.push_back(ins);
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fuzz_make_seeds DIR\n";
        return 2;
    }
    const std::filesystem::path root = argv[1];
    // The folders must exist before the first write, since opening an ofstream does not create
    // them.
    for (const char* target : {"zot_init", "engine", "rlz_load", "rlz_decode_tool", "xm_info"})
        std::filesystem::create_directories(root / target);

    const auto show = tools::build_xm(tools::compose_show_music());
    // fuzz_zot_init takes 1 + first byte % 4 as the device, so prefixes 0 to 3 give the full show
    // one seed for each of devices 1 to 4.
    for (uint8_t device = 0; device < 4; ++device) write(root / "zot_init" / ("show_" + std::to_string(device)), show, device, true);
    write(root / "xm_info" / "show.xm", show);
    int n = 0;
    for (uint8_t effect : {0x0, 0x1, 0x2, 0x8, 0x9, 0xA, 0xC, 0xD, 0xE, 0xF}) {
        // Varies three things at once: n = 9 gives 1 + 9 % 8 = 2 channels, effect 0xF and
        // parameter 0x13 * 9 = 0xAB, which still fits a byte.
        const auto bytes = tools::build_xm(tiny_module(static_cast<uint16_t>(1 + n % 8), effect, static_cast<uint8_t>(0x13 * n)));
        // The prefix picks the device here too: n = 5 selects 1 + 5 % 4 = 2.
        write(root / "zot_init" / ("tiny_" + std::to_string(n)), bytes, static_cast<uint8_t>(n), true);
        write(root / "xm_info" / ("tiny_" + std::to_string(n) + ".xm"), bytes);
        // Engine seeds: four control bytes, then packed pattern data.
        std::vector<uint8_t> engine = {static_cast<uint8_t>(n), 6, 93, static_cast<uint8_t>(n)};
        // Only the packed cells are wanted, without a module around them, so one channel is
        // enough.
        const auto packed = tools::pack_xm_pattern(tiny_module(1, effect, 0x21).patterns[0], false);
        engine.insert(engine.end(), packed.begin(), packed.end());
        write(root / "engine" / ("cells_" + std::to_string(n)), engine);
        ++n;
    }
    std::string error;
    for (int picture : {1, 4, 20}) {
        // Packing each picture both ways gives the fuzzer a valid start in either run format.
        for (int variant : {1, 2}) {
            std::vector<uint8_t> file;
            tools::rlz_encode(tools::make_show_picture(picture), variant, std::nullopt, file, error);
            const auto name = "picture_" + std::to_string(picture) + "_v" + std::to_string(variant) + ".rlz";
            write(root / "rlz_load" / name, file);
            write(root / "rlz_decode_tool" / name, file);
        }
    }
    std::cout << "seeds written to " << root.string() << "\n";
    return 0;
}
