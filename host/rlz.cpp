#include "host/rlz.h"

#include "platform/platform.h"

namespace zot {
namespace {

constexpr uint8_t DosReadOnly = 0;

// The decoder's input: one 2048-byte block of the file at a time. The buffer itself is
// reused from call to call; everything else starts afresh with each file.
uint8_t InputBuffer[RlzBufferSize];

struct RlzInput {
    uint16_t Handle;
    uint32_t BufferIndex;  // next byte to consume, 0..2048
    uint32_t LeftInFile;   // packed bytes not yet read into the buffer
    uint32_t LeftToConsume;  // packed bytes not yet taken from the buffer

    void refill() {
        const uint32_t count = LeftInFile < RlzBufferSize ? LeftInFile : RlzBufferSize;
        // Read errors are not examined: a short read leaves old bytes in the buffer,
        // and the byte counts still end the decoding at the file's size.
        platform::dos_read(Handle, InputBuffer, static_cast<uint16_t>(count));
        LeftInFile -= count;
        BufferIndex = 0;
    }

    // The caller has checked LeftToConsume > 0. The buffer is refilled only when a byte
    // is wanted from an exhausted block, so a file that ends on a block boundary is read
    // in exactly as many fills as it has blocks.
    uint8_t consume() {
        if (BufferIndex == RlzBufferSize) refill();
        const uint8_t b = InputBuffer[BufferIndex++];
        --LeftToConsume;
        return b;
    }
};

// Writes `count` copies of `value` from `position`, never at or past `end`.
uint32_t write_run(uint32_t position, uint32_t end, uint32_t count, uint8_t value) {
    const uint32_t room = end - position;  // position < end here
    if (count > room) count = room;
    for (uint32_t i = 0; i < count; ++i) platform::flat_write8(position + i, value);
    return position + count;
}

void decode(RlzInput& input, uint8_t version, uint8_t marker, uint32_t position, uint32_t end) {
    while (input.LeftToConsume != 0 && position < end) {
        const uint8_t b = input.consume();
        if (version == RlzVersion1) {
            if (b <= 0x7F) {
                platform::flat_write8(position++, b);
                continue;
            }
            if (input.LeftToConsume == 0) return;  // a run cut off by the end of the file
            const uint8_t value = input.consume();
            position = write_run(position, end, b & 0x7Fu, value);
        } else {
            if (b != marker) {
                platform::flat_write8(position++, b);
                continue;
            }
            if (input.LeftToConsume == 0) return;
            const uint8_t count = input.consume();
            if (input.LeftToConsume == 0) return;
            const uint8_t value = input.consume();
            position = write_run(position, end, count, value);
        }
    }
}

}  // namespace

uint16_t rlz_load_area(const char* file_name, uint32_t output_address, uint32_t capacity) {
    RlzInput input{};
    if (!platform::dos_open(file_name, DosReadOnly, input.Handle)) return 1;
    const uint32_t file_size = platform::dos_seek(input.Handle, 2, 0);
    platform::dos_seek(input.Handle, 0, 0);

    RlzHeader header;
    const uint16_t got = platform::dos_read(input.Handle, &header, RlzHeaderSize);
    if (got < RlzHeaderSize || header.Magic[0] != 'R' || header.Magic[1] != 'L' ||
        header.Magic[2] != 'Z' ||
        (header.Version != RlzVersion1 && header.Version != RlzVersion2)) {
        platform::dos_close(input.Handle);
        return 1;
    }

    uint32_t size = static_cast<uint32_t>(header.UnpackedSize[0]) |
                    static_cast<uint32_t>(header.UnpackedSize[1]) << 8 |
                    static_cast<uint32_t>(header.UnpackedSize[2]) << 16 |
                    static_cast<uint32_t>(header.UnpackedSize[3]) << 24;
    if (size > capacity) size = capacity;
    const uint32_t end = output_address + size;

    input.LeftInFile = file_size - RlzHeaderSize;
    input.LeftToConsume = input.LeftInFile;
    input.refill();
    decode(input, header.Version, header.Marker, output_address, end);

    platform::dos_close(input.Handle);
    return 0;
}

uint16_t rlz_load(const char* file_name, uint32_t output_address) {
    // Without a caller's limit the area ends at the top of the 4 GB address space, so the
    // output end cannot wrap around below the start.
    return rlz_load_area(file_name, output_address, 0xFFFFFFFFu - output_address);
}

}  // namespace zot
