#include "host/image_bank.h"

#include "host/host.h"
#include "host/rlz.h"
#include "platform/platform.h"

namespace zot {
namespace {

constexpr uint16_t DacWriteIndexPort = 0x3C8;
constexpr uint16_t DacDataPort = 0x3C9;
constexpr uint32_t FrameBuffer = 0xA0000;
constexpr uint32_t FrameWords = ImagePixelBytes / 4;  // 16,000

uint32_t record_address(uint32_t bank_address, uint16_t picture) {
    return bank_address + picture * ImageRecordSize;
}

}  // namespace

const char* const ImageFileNames[ImageCount] = {
    ".\\data\\bamm1.rlz",  ".\\data\\bamm2.rlz",   ".\\data\\embe1.rlz",   ".\\data\\embe2.rlz",
    ".\\data\\quib!.rlz",  ".\\data\\jajjj.rlz",   ".\\data\\prog1.rlz",   ".\\data\\prog2.rlz",
    ".\\data\\rulez.rlz",  ".\\data\\targt.rlz",   ".\\data\\token.rlz",   ".\\data\\tuzfa.rlz",
    ".\\data\\waffe.rlz",  ".\\data\\ziel1.rlz",   ".\\data\\hures.rlz",   ".\\data\\ziel2.rlz",
    ".\\data\\halte.rlz",  ".\\data\\bemutat.rlz", ".\\data\\antik.rlz",   ".\\data\\riport.rlz",
    ".\\data\\tembi1.rlz", ".\\data\\tembi2.rlz",  ".\\data\\tembi3.rlz",  ".\\data\\sov1.rlz",
    ".\\data\\sov2.rlz",   ".\\data\\sov3.rlz",    ".\\data\\rept.rlz",    ".\\data\\pelvan1.rlz",
    ".\\data\\pelvan2.rlz", ".\\data\\zoom.rlz",   ".\\data\\nuk1.rlz",    ".\\data\\nuk2.rlz",
    ".\\data\\ende.rlz",
};

void load_image_bank_at(uint32_t bank_address) {
    // The status of each file is of no interest: a picture that does not load keeps
    // whatever its record held. Each file is limited to its own record, so a header that
    // claims more than 64,773 bytes cannot spill into the next picture.
    for (uint16_t n = 0; n < ImageCount; ++n)
        rlz_load_area(ImageFileNames[n], record_address(bank_address, n), ImageRecordSize);
}

void set_image_palette_at(uint32_t bank_address, uint16_t picture) {
    if (picture >= ImageCount) return;  // there is no such record; read nothing
    const uint32_t palette = record_address(bank_address, picture) + ImagePaletteOffset;
    for (uint32_t e = 0; e < 256; ++e) {
        // The DAC takes 6-bit components: the stored 8-bit ones lose their two low bits.
        platform::out8(DacWriteIndexPort, static_cast<uint8_t>(e));
        platform::out8(DacDataPort, platform::flat_read8(palette + 3 * e) >> 2);
        platform::out8(DacDataPort, platform::flat_read8(palette + 3 * e + 1) >> 2);
        platform::out8(DacDataPort, platform::flat_read8(palette + 3 * e + 2) >> 2);
    }
}

void show_image_at(uint32_t bank_address, uint16_t picture) {
    if (picture >= ImageCount) return;
    const uint32_t pixels = record_address(bank_address, picture) + ImagePixelOffset;
    // 32-bit words from the bottom right corner up to the top left; no retrace wait.
    platform::flat_move32(FrameBuffer, pixels, FrameWords, platform::MoveDirection::Down);
}

void load_image_bank() { load_image_bank_at(host_area_address()); }
void set_image_palette(uint16_t picture) { set_image_palette_at(host_area_address(), picture); }
void show_image(uint16_t picture) { show_image_at(host_area_address(), picture); }

}  // namespace zot
