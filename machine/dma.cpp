/*
 * Models the controller's registers and moves bytes from RAM to a device at the device's request.
 * Port accesses first notify the listeners, so that they can finish due transfers under the old
 * register values, and writes notify them again afterwards. Devices pull data through
 * device_read() or device_read_run(), which advance the same current address and count that the
 * ports show. Neither looks at the mask, so a caller has to ask channel_ready() first.
 */
#include "machine/dma.h"

#include <utility>

namespace machine {

namespace {

constexpr uint16_t PagePorts[Dma8237::Channels] = {0x87, 0x83, 0x81, 0x82};

constexpr uint8_t ModeTransferTypeShift = 2;
constexpr uint8_t ModeAutoInitialise = 0x10;
constexpr uint8_t ModeAddressDecrement = 0x20;

// Gives -1 for a port that is not a page register; the callers rely on this to ignore it.
int page_channel(uint16_t port) {
    for (int c = 0; c < Dma8237::Channels; ++c)
        if (PagePorts[c] == port) return c;
    return -1;
}

}  // namespace

// Takes ports 00h-0Fh and the four page ports. The destructor gives them back, so the bus must
// outlive this object.
Dma8237::Dma8237(IoBus& bus, Memory& memory) : bus_(bus), memory_(memory) {
    bus_.claim(0x00, 16, this);
    for (uint16_t port : PagePorts) bus_.claim(port, 1, this);
}

Dma8237::~Dma8237() { bus_.release(this); }

void Dma8237::add_access_listener(AccessListener* listener) { listeners_.push_back({listener, true}); }

void Dma8237::set_listening(AccessListener* listener, bool listening) {
    for (Listener& l : listeners_)
        if (l.listener == listener) l.listening = listening;
}

// The guard stops recursion when a listener itself touches the controller's ports. A listener may
// call set_listening() from its callback, because that edits entries in place; adding one there
// could invalidate the loop.
void Dma8237::notify(Access phase) {
    if (notifying_) return;
    notifying_ = true;
    for (const Listener& l : listeners_)
        if (l.listening) l.listener->dma_register_access(phase);
    notifying_ = false;
}

// Masks all four channels but leaves their addresses, counts, pages and modes as they were.
void Dma8237::master_clear() {
    mask_ = 0x0F;
    status_ = 0;
    command_ = 0;
    request_ = 0;
    flip_flop_high_ = false;
}

uint8_t Dma8237::read8(uint16_t port) {
    notify(Access::Before);
    if (port < 0x08) {
        // Port bits 1-2 pick the channel and bit 0 picks count over address: port 05h is the count
        // of channel 2.
        const Channel& ch = channels_[port >> 1];
        const uint16_t value = (port & 1) ? ch.current_count : ch.current_address;
        const bool high = flip_flop_high_;
        // One flip-flop serves all channels, for reads and writes alike, so an odd number of byte
        // accesses swaps low and high for whatever comes next. Port 0Ch resets it.
        flip_flop_high_ = !flip_flop_high_;
        return static_cast<uint8_t>(high ? value >> 8 : value);
    }
    if (port == 0x08) {
        const uint8_t value = static_cast<uint8_t>(status_ | (request_ & 0x0F) << 4);
        status_ &= 0xF0;  // reading clears the terminal-count bits
        return value;
    }
    if (port == 0x0D) return 0;  // temporary register: memory-to-memory only, never used
    const int c = page_channel(port);
    if (c >= 0) return channels_[c].page;
    return 0xFF;
}

void Dma8237::write8(uint16_t port, uint8_t value) {
    // Transfers that fell due before this write must still use the old values.
    notify(Access::Before);
    write_register(port, value);
    notify(Access::AfterWrite);
}

void Dma8237::write_register(uint16_t port, uint8_t value) {
    if (port < 0x08) {
        Channel& ch = channels_[port >> 1];
        uint16_t& base = (port & 1) ? ch.base_count : ch.base_address;
        uint16_t& current = (port & 1) ? ch.current_count : ch.current_address;
        if (flip_flop_high_)
            base = static_cast<uint16_t>((base & 0x00FF) | value << 8);
        else
            base = static_cast<uint16_t>((base & 0xFF00) | value);
        // Each byte written copies the whole base over the current register and so discards
        // progress. With base 1234h and current 1300h, writing low byte 78h makes both 1278h.
        current = base;
        flip_flop_high_ = !flip_flop_high_;
        return;
    }
    switch (port) {
    case 0x08: command_ = value; return;
    case 0x09:
        // Bit 2 is the new state and bits 0-1 the channel: 06h sets the request bit of channel 2,
        // 02h clears it.
        request_ = static_cast<uint8_t>((request_ & ~(1u << (value & 3))) | (value >> 2 & 1) << (value & 3));
        return;
    case 0x0A:
        if (value & 4)
            mask_ = static_cast<uint8_t>(mask_ | 1u << (value & 3));
        else
            mask_ = static_cast<uint8_t>(mask_ & ~(1u << (value & 3)));
        return;
    case 0x0B: channels_[value & 3].mode = static_cast<uint8_t>(value & 0xFC); return;
    case 0x0C: flip_flop_high_ = false; return;
    case 0x0D: master_clear(); return;
    case 0x0E: mask_ = 0; return;
    case 0x0F: mask_ = static_cast<uint8_t>(value & 0x0F); return;
    default: break;
    }
    const int c = page_channel(port);
    if (c >= 0) channels_[c].page = value;
}

uint8_t Dma8237::device_read(int channel, bool* terminal_count) {
    // Taken before the transfer, because auto-initialise reloads the count during it.
    const bool last = channels_[channel & 3].current_count == 0;
    uint8_t byte = 0xFF;
    device_read_run(channel, &byte, 1);
    if (terminal_count) *terminal_count = last;
    return byte;
}

uint32_t Dma8237::device_read_run(int channel, uint8_t* out, uint32_t most) {
    Channel& ch = channels_[channel & 3];
    // The register holds transfers minus one, so 0 means 1 transfer and FFFFh means 65,536, which
    // needs more than 16 bits.
    const uint32_t to_terminal = uint32_t{ch.current_count} + 1;
    const uint32_t n = most < to_terminal ? most : to_terminal;
    if (n == 0) return 0;
    const bool decrement = (ch.mode & ModeAddressDecrement) != 0;
    // Other transfer types yield FFh, yet the address and count still advance below.
    if ((ch.mode >> ModeTransferTypeShift & 3) != ReadFromMemory) {
        for (uint32_t i = 0; i < n; ++i) out[i] = 0xFF;
    } else if (!decrement && uint32_t{ch.current_address} + n <= 0x10000 &&
               memory_.contains(current_address(channel), n)) {
        // The usual case: one piece of RAM, the address not wrapping.
        const uint8_t* from = memory_.view(current_address(channel), n);
        for (uint32_t i = 0; i < n; ++i) out[i] = from[i];
    } else {
        // Byte by byte, for decrementing, wrapping or partly missing memory. The 16-bit address
        // wraps inside its page: after 1FFFFh on page 01h comes 10000h.
        uint16_t address = ch.current_address;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t linear = static_cast<uint32_t>(ch.page) << 16 | address;
            out[i] = memory_.contains(linear, 1) ? memory_.read8(linear) : 0xFF;
            address = static_cast<uint16_t>(address + (decrement ? -1 : 1));
        }
    }
    ch.current_address = static_cast<uint16_t>(ch.current_address + (decrement ? -static_cast<int32_t>(n) : static_cast<int32_t>(n)));
    // At terminal count this wraps to FFFFh (count 3, 4 transfers made), and stays so unless
    // auto-initialise reloads it.
    ch.current_count = static_cast<uint16_t>(ch.current_count - n);
    if (n == to_terminal) {
        status_ = static_cast<uint8_t>(status_ | 1u << (channel & 3));
        if (ch.mode & ModeAutoInitialise) {
            ch.current_address = ch.base_address;
            ch.current_count = ch.base_count;
        } else {
            // Without auto-initialise the channel masks itself, so channel_ready() turns false
            // until the program unmasks it.
            mask_ = static_cast<uint8_t>(mask_ | 1u << (channel & 3));
        }
    }
    return n;
}

uint32_t Dma8237::current_address(int channel) const {
    const Channel& ch = channels_[channel & 3];
    return static_cast<uint32_t>(ch.page) << 16 | ch.current_address;
}

uint16_t Dma8237::current_count(int channel) const { return channels_[channel & 3].current_count; }

}  // namespace machine
