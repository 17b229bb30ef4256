/*
 * Carries out XMS calls against the machine's memory and its A20 gate. A call is checked for its
 * far address, run on the caller's registers, which carry both arguments and results, and then
 * logged. Blocks sit in a fixed table of slots, and a handle is the slot's index plus one, so
 * handle 0 names no block. Free space is not stored anywhere: allocation and the free-memory query
 * both work it out from the used slots, sorted by address.
 */
#include "machine/xms.h"

#include <algorithm>
#include <cstdio>

#include "machine/fault.h"
#include "machine/machine.h"

namespace machine {

Xms::Xms(Memory& memory, A20Gate& a20, const XmsOptions& options)
    : memory_(memory), a20_(a20), options_(options), blocks_(MaxHandles) {}

uint8_t Xms::multiplex_installed() const { return options_.present ? 0x80 : 0x00; }

// The table keeps its size after construction, so a returned pointer stays valid, but freeing the
// block resets the slot it points to.
const Xms::Block* Xms::block(uint16_t handle) const {
    if (handle == 0 || handle > blocks_.size() || !blocks_[handle - 1].used) return nullptr;
    return &blocks_[handle - 1];
}

std::vector<uint8_t> Xms::functions_called() const {
    std::vector<uint8_t> out;
    for (const LogEntry& e : log_) out.push_back(e.function);
    return out;
}

std::vector<std::pair<uint32_t, uint32_t>> Xms::used_ranges() const {
    std::vector<std::pair<uint32_t, uint32_t>> used;
    for (const Block& b : blocks_)
        if (b.used) used.emplace_back(b.address, b.address + b.kilobytes * 1024u);
    // Freed slots are reused, so slot order can differ from address order, which the gap searches
    // depend on.
    std::sort(used.begin(), used.end());
    return used;
}

uint32_t Xms::find_space(uint32_t bytes) const {
    // First fit above the high memory area, in address order.
    uint64_t at = FirstBlockAddress;
    for (const auto& [begin, end] : used_ranges()) {
        // With blocks at 110000h-120000h and from 130000h, a 64 KB request fails the first test,
        // moves to 120000h and fits there exactly.
        if (at + bytes <= begin) break;
        at = std::max<uint64_t>(at, end);
    }
    // Zero can mean failure because every valid result is at least FirstBlockAddress.
    if (at + bytes > memory_.size()) return 0;
    return static_cast<uint32_t>(at);
}

uint32_t Xms::free_kilobytes_largest() const {
    uint32_t best = 0;
    uint64_t at = FirstBlockAddress;
    for (const auto& [begin, end] : used_ranges()) {
        if (begin > at) best = std::max<uint32_t>(best, static_cast<uint32_t>((begin - at) / 1024));
        at = std::max<uint64_t>(at, end);
    }
    // The space behind the last block counts as a gap too; the comparison keeps the unsigned
    // subtraction from wrapping when RAM ends at or below that point.
    if (memory_.size() > at) best = std::max<uint32_t>(best, static_cast<uint32_t>((memory_.size() - at) / 1024));
    return std::min<uint32_t>(best, 0xFFFF);
}

void Xms::call(FarAddress entry, XmsRegisters& registers) {
    if (!options_.present || entry.segment != Entry.segment || entry.offset != Entry.offset) {
        char text[96];
        std::snprintf(text, sizeof text, "far call to %04X:%04X, where no XMS driver is", entry.segment, entry.offset);
        throw MachineFault(text);
    }
    // Function and DX are saved first because run overwrites the registers with its results. A
    // call that throws above leaves no log entry.
    const uint8_t function = static_cast<uint8_t>(registers.ax >> 8);
    const uint16_t dx_in = registers.dx;
    run(registers);
    log_.push_back(LogEntry{function, dx_in, registers.ax});
}

void Xms::run(XmsRegisters& r) {
    const uint8_t function = static_cast<uint8_t>(r.ax >> 8);
    // Only BL takes the error code; BH keeps the caller's value.
    auto fail = [&r](uint8_t error) {
        r.ax = 0;
        r.bx = static_cast<uint16_t>((r.bx & 0xFF00) | error);
    };
    auto used_block = [&](uint16_t handle) -> Block* {
        if (handle == 0 || handle > blocks_.size() || !blocks_[handle - 1].used) return nullptr;
        return &blocks_[handle - 1];
    };
    // The gate is derived from both enables after each change, so neither kind can close it while
    // the other still holds it.
    auto a20_follows = [&] { a20_.set_open(a20_global_ || a20_local_ > 0); };
    auto succeed = [&r] {
        r.ax = 1;
        r.bx &= 0xFF00;
    };
    switch (function) {
        case 0x03:  // global enable A20
            // The refusal comes before any state changes, so a refused enable needs no matching
            // disable.
            if (options_.refuse_a20) return fail(ErrorA20);
            a20_global_ = true;
            a20_follows();
            return succeed();
        case 0x04:  // global disable A20: the line stays open while local enables are left
            a20_global_ = false;
            a20_follows();
            return a20_.open() ? fail(ErrorA20StillEnabled) : succeed();
        case 0x05:  // local enable A20
            if (options_.refuse_a20) return fail(ErrorA20);
            ++a20_local_;
            a20_follows();
            return succeed();
        case 0x06:  // local disable A20: cancels one local enable
            // A surplus disable leaves the count at 0 instead of wrapping. After two local
            // enables, the first disable leaves the count at 1 and the gate open, so it reports
            // ErrorA20StillEnabled though it did count.
            if (a20_local_ > 0) --a20_local_;
            a20_follows();
            return a20_.open() ? fail(ErrorA20StillEnabled) : succeed();
        case 0x07:  // query A20
            r.ax = a20_.open() ? 1 : 0;
            r.bx &= 0xFF00;
            return;
        case 0x00:  // version: XMS 3.00, driver 3.00, HMA present
            r.ax = 0x0300;
            r.bx = 0x0300;
            r.dx = 1;
            return;
        case 0x08: {  // query free memory
            // With 4 MB of RAM this gives 3008 KB; a 1000 KB block in use leaves 2008 in DX.
            uint32_t total = memory_.size() > FirstBlockAddress ? (memory_.size() - FirstBlockAddress) / 1024 : 0;
            for (const Block& b : blocks_)
                if (b.used) total -= std::min(total, b.kilobytes);
            r.ax = static_cast<uint16_t>(free_kilobytes_largest());
            r.dx = static_cast<uint16_t>(std::min<uint32_t>(total, 0xFFFF));
            r.bx &= 0xFF00;
            return;
        }
        case 0x09: {  // allocate DX kilobytes
            if (options_.refuse_allocate) return fail(ErrorNoMemory);
            auto slot = std::find_if(blocks_.begin(), blocks_.end(), [](const Block& b) { return !b.used; });
            if (slot == blocks_.end()) return fail(ErrorNoHandles);
            // DX is widened before multiplying; even 65535 KB fits in 32 bits.
            const uint32_t bytes = static_cast<uint32_t>(r.dx) * 1024u;
            const uint32_t address = find_space(bytes);
            if (address == 0) return fail(ErrorNoMemory);
            *slot = Block{true, address, r.dx, 0};
            r.ax = 1;
            r.dx = static_cast<uint16_t>(slot - blocks_.begin() + 1);
            return;
        }
        case 0x0A: {  // free
            Block* b = used_block(r.dx);
            if (!b) return fail(ErrorInvalidHandle);
            // A locked block stays allocated, since its linear address has been handed out; each
            // lock needs its own unlock first.
            if (b->locks > 0) return fail(ErrorLocked);
            *b = Block{};
            r.ax = 1;
            return;
        }
        case 0x0C: {  // lock: DX:BX = linear address
            Block* b = used_block(r.dx);
            if (!b) return fail(ErrorInvalidHandle);
            if (options_.refuse_lock) return fail(ErrorLockFailed);
            ++b->locks;
            r.ax = 1;
            // A block at 110000h returns DX = 0011h and BX = 0000h.
            r.dx = static_cast<uint16_t>(b->address >> 16);
            r.bx = static_cast<uint16_t>(b->address);
            return;
        }
        case 0x0D: {  // unlock
            Block* b = used_block(r.dx);
            if (!b) return fail(ErrorInvalidHandle);
            if (b->locks == 0) return fail(ErrorNotLocked);
            --b->locks;
            r.ax = 1;
            return;
        }
        default: return fail(ErrorNotImplemented);
    }
}

}  // namespace machine
