// The XMS driver: found through the DOS multiplex interrupt (4300h presence, 4310h entry
// address), reached by far calls to its entry. Extended memory blocks are placed above
// 1 MB + 64 KB (the high memory area) in the machine's RAM. The driver owns the A20 gate:
// a global enable (03h) and a count of local enables (05h, each cancelled by a 06h) keep
// it open; it closes when the global one is withdrawn (04h) and no local one is left.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "machine/a20_gate.h"
#include "machine/memory.h"

namespace machine {

struct XmsOptions;

// A real-mode far address (segment:offset).
struct FarAddress {
    uint16_t segment = 0;
    uint16_t offset = 0;
};
// The registers the XMS functions use: the function in AH.
struct XmsRegisters {
    uint16_t ax = 0;
    uint16_t bx = 0;
    uint16_t dx = 0;
};

class Xms {
public:
    static constexpr uint32_t FirstBlockAddress = 0x110000;  // 1 MB + 64 KB
    static constexpr FarAddress Entry{0xFE00, 0x0010};
    static constexpr int MaxHandles = 32;
    // Error codes returned in BL.
    static constexpr uint8_t ErrorNotImplemented = 0x80;
    static constexpr uint8_t ErrorA20 = 0x82;
    static constexpr uint8_t ErrorA20StillEnabled = 0x94;
    static constexpr uint8_t ErrorNoMemory = 0xA0;
    static constexpr uint8_t ErrorNoHandles = 0xA1;
    static constexpr uint8_t ErrorInvalidHandle = 0xA2;
    static constexpr uint8_t ErrorNotLocked = 0xAA;
    static constexpr uint8_t ErrorLocked = 0xAB;
    static constexpr uint8_t ErrorLockFailed = 0xAD;

    Xms(Memory& memory, A20Gate& a20, const XmsOptions& options);

    uint8_t multiplex_installed() const;  // AL of int 2Fh AX=4300h
    FarAddress entry() const { return Entry; }
    // A far call to the entry. A call elsewhere is a machine fault.
    void call(FarAddress entry, XmsRegisters& registers);

    struct LogEntry {
        uint8_t function;  // AH
        uint16_t dx;       // DX passed in
        uint16_t ax;       // AX returned
    };
    const std::vector<LogEntry>& log() const { return log_; }
    std::vector<uint8_t> functions_called() const;

    struct Block {
        bool used = false;
        uint32_t address = 0;
        uint32_t kilobytes = 0;
        int locks = 0;
    };
    const Block* block(uint16_t handle) const;
    // The local enables (05h) not yet cancelled by a local disable (06h).
    uint32_t a20_local_count() const { return a20_local_; }

private:
    void run(XmsRegisters& r);
    uint32_t free_kilobytes_largest() const;
    uint32_t find_space(uint32_t bytes) const;
    // The blocks in use as [begin, end) byte ranges, in address order.
    std::vector<std::pair<uint32_t, uint32_t>> used_ranges() const;

    Memory& memory_;
    A20Gate& a20_;
    const XmsOptions& options_;
    bool a20_global_ = false;
    uint32_t a20_local_ = 0;
    std::vector<Block> blocks_;
    std::vector<LogEntry> log_;
};

}  // namespace machine
