// The machine's RAM as one flat byte array. Every access is checked against its size;
// an access outside it is a machine fault, never undefined behaviour of the host.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "machine/fault.h"

namespace machine {

class Memory {
public:
    // The bytes start as zeros from calloc: the host maps the pages of a large block
    // only when they are first touched, so RAM the program never uses costs nothing.
    explicit Memory(uint32_t size_bytes = 16u << 20)
        : bytes_(static_cast<uint8_t*>(std::calloc(size_bytes != 0 ? size_bytes : 1, 1))), size_(size_bytes) {
        if (!bytes_) throw std::bad_alloc();
    }

    uint32_t size() const { return size_; }
    bool contains(uint32_t address, uint32_t length) const {
        return length <= size_ && address <= size_ - length;
    }
    void check(uint32_t address, uint32_t length) const {
        if (!contains(address, length)) fault_outside(address, length);
    }

    uint8_t read8(uint32_t a) const { check(a, 1); return bytes_[a]; }
    uint16_t read16(uint32_t a) const { check(a, 2); return static_cast<uint16_t>(bytes_[a] | bytes_[a + 1] << 8); }
    uint32_t read32(uint32_t a) const {
        check(a, 4);
        return static_cast<uint32_t>(bytes_[a]) | static_cast<uint32_t>(bytes_[a + 1]) << 8 |
               static_cast<uint32_t>(bytes_[a + 2]) << 16 | static_cast<uint32_t>(bytes_[a + 3]) << 24;
    }
    void write8(uint32_t a, uint8_t v) { check(a, 1); bytes_[a] = v; }
    void write16(uint32_t a, uint16_t v) { check(a, 2); bytes_[a] = static_cast<uint8_t>(v); bytes_[a + 1] = static_cast<uint8_t>(v >> 8); }
    void write32(uint32_t a, uint32_t v) {
        check(a, 4);
        for (int i = 0; i < 4; ++i) bytes_[a + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    // Bulk views for devices (DMA, VGA scan-out, GF1 upload checks): checked once.
    const uint8_t* view(uint32_t address, uint32_t length) const { check(address, length); return bytes_.get() + address; }
    uint8_t* view(uint32_t address, uint32_t length) { check(address, length); return bytes_.get() + address; }

private:
    [[noreturn]] static void fault_outside(uint32_t address, uint32_t length);
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t[], Free> bytes_;
    uint32_t size_;
};

}  // namespace machine
