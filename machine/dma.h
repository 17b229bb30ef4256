// The first 8237 DMA controller of the PC/AT: channels 0-3, 8-bit transfers, with the
// page registers that supply address bits 16-23.
//
// Ports:
//   0x00/0x02/0x04/0x06  channel address (low byte, then high byte, through the flip-flop)
//   0x01/0x03/0x05/0x07  channel count (transfers - 1, same order)
//   0x08                 read: status (bits 0-3 terminal count reached, cleared on read;
//                        bits 4-7 request pending); write: command register
//   0x09                 request register (stored only)
//   0x0A                 single mask: bits 0-1 channel, bit 2 set (mask) / clear
//   0x0B                 mode: bits 0-1 channel, 2-3 transfer type (00 verify, 01 write
//                        to memory, 10 read from memory), 4 auto-initialise, 5 address
//                        decrement, 6-7 mode
//   0x0C                 clear the byte-pointer flip-flop
//   0x0D                 write: master clear; read: temporary register
//   0x0E                 clear all mask bits
//   0x0F                 write all mask bits (bits 0-3)
//   0x87 0x83 0x81 0x82  page registers of channels 0, 1, 2, 3
//
// The address register is 16 bits wide and wraps without carrying into the page register,
// as on the real board. A device asks for bytes with device_read(); the controller
// counts down, and at terminal count sets the channel's status bit and either reloads the
// base registers (auto-initialise) or masks the channel.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "machine/io_bus.h"
#include "machine/machine.h"
#include "machine/memory.h"

namespace machine {

class Dma8237 : public Device, public PortDevice {
public:
    static constexpr int Channels = 4;
    enum TransferType : uint8_t { Verify = 0, WriteToMemory = 1, ReadFromMemory = 2 };

    Dma8237(IoBus& bus, Memory& memory);
    ~Dma8237() override;
    Dma8237(const Dma8237&) = delete;
    Dma8237& operator=(const Dma8237&) = delete;

    const char* port_device_name() const override { return "the DMA controller (8237)"; }
    uint8_t read8(uint16_t port) override;
    void write8(uint16_t port, uint8_t value) override;

    // A device that transfers on its own clock registers a listener. It runs before
    // every access to the controller's ports, so that the device can first catch up with
    // the transfers that fell due before the program looks at or changes the registers,
    // and after every write, so that the device can plan its next transfers anew.
    enum class Access : uint8_t { Before, AfterWrite };
    class AccessListener {
    public:
        virtual void dma_register_access(Access phase) = 0;

    protected:
        ~AccessListener() = default;
    };
    // The listener must outlive the controller or never be told again (the machine
    // owns both and destroys the cards first, while no access can come). A listener
    // that has no transfer under way may ask not to be told for a while.
    void add_access_listener(AccessListener* listener);
    void set_listening(AccessListener* listener, bool listening);

    // True when the channel would answer a request: unmasked. (A channel that reached
    // terminal count without auto-initialisation masks itself.)
    bool channel_ready(int channel) const { return !masked(channel); }
    // One transfer for a device that reads memory (memory to the device). Advances the
    // address and count; `terminal_count` tells whether this was the last byte. A read
    // outside RAM gives 0xFF, as a floating bus would. Channels that are not programmed
    // to read memory hand the device 0xFF and leave memory alone.
    uint8_t device_read(int channel, bool* terminal_count = nullptr);
    // Up to `most` transfers in a row, as as many device_read() calls would make them,
    // stopping after the one that reaches terminal count. Returns how many were made.
    uint32_t device_read_run(int channel, uint8_t* out, uint32_t most);

    // Inspection (tests, debuggers).
    uint32_t current_address(int channel) const;  // page << 16 | current address
    uint16_t current_count(int channel) const;
    uint8_t mode(int channel) const { return channels_[channel & 3].mode; }
    bool masked(int channel) const { return (mask_ >> (channel & 3)) & 1; }

private:
    struct Channel {
        uint16_t base_address = 0;
        uint16_t base_count = 0;
        uint16_t current_address = 0;
        uint16_t current_count = 0;
        uint8_t page = 0;
        uint8_t mode = 0;  // bits 2-7 of the last mode byte (channel bits cleared)
    };
    void notify(Access phase);
    void master_clear();
    void write_register(uint16_t port, uint8_t value);

    IoBus& bus_;
    Memory& memory_;
    Channel channels_[Channels];
    uint8_t mask_ = 0x0F;
    uint8_t status_ = 0;
    uint8_t command_ = 0;
    uint8_t request_ = 0;
    bool flip_flop_high_ = false;
    bool notifying_ = false;
    struct Listener {
        AccessListener* listener;
        bool listening;
    };
    std::vector<Listener> listeners_;
};

}  // namespace machine
