// The I/O bus: devices claim port ranges; an access goes to the device that claimed the
// port. Unclaimed ports read 0xFF (a floating ISA bus) and ignore writes. Two devices on
// one port would both answer a read on a real bus: the machine refuses to be built so.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "machine/fault.h"

namespace machine {

class PortDevice {
public:
    virtual ~PortDevice() = default;
    // How a fault names the device.
    virtual const char* port_device_name() const { return "a device"; }
    virtual uint8_t read8(uint16_t port) = 0;
    virtual void write8(uint16_t port, uint8_t value) = 0;
    // A 16-bit access is two byte accesses at port and port + 1 unless the device
    // decodes it as one (the GF1's data port does).
    virtual uint16_t read16(uint16_t port) {
        const uint8_t low = read8(port);
        return static_cast<uint16_t>(low | (read8(static_cast<uint16_t>(port + 1)) << 8));
    }
    virtual void write16(uint16_t port, uint16_t value) {
        write8(port, static_cast<uint8_t>(value));
        write8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
    }
};

class IoBus {
public:
    IoBus() : devices_(65536, nullptr) {}
    // Claims ports [first, first + count). A port another device holds is a machine
    // fault that names both.
    void claim(uint16_t first, uint32_t count, PortDevice* device) {
        for (uint32_t i = 0; i < count && first + i < 65536u; ++i) {
            const PortDevice* holder = devices_[first + i];
            if (holder != nullptr && holder != device) {
                char text[192];
                std::snprintf(text, sizeof text, "port %03Xh is claimed by both %s and %s", first + i,
                              holder->port_device_name(), device->port_device_name());
                throw MachineFault(text);
            }
        }
        for (uint32_t i = 0; i < count && first + i < 65536u; ++i) devices_[first + i] = device;
    }
    // Takes ports [first, first + count) from whichever device holds them (a test's probe
    // put in front of a device).
    void take_over(uint16_t first, uint32_t count, PortDevice* device) {
        for (uint32_t i = 0; i < count && first + i < 65536u; ++i) devices_[first + i] = device;
    }
    void release(PortDevice* device) {
        for (auto& d : devices_)
            if (d == device) d = nullptr;
    }
    PortDevice* device_at(uint16_t port) const { return devices_[port]; }

    uint8_t read8(uint16_t port) { return devices_[port] ? devices_[port]->read8(port) : 0xFF; }
    void write8(uint16_t port, uint8_t value) {
        if (devices_[port]) devices_[port]->write8(port, value);
    }
    uint16_t read16(uint16_t port) {
        return devices_[port] ? devices_[port]->read16(port) : 0xFFFF;
    }
    void write16(uint16_t port, uint16_t value) {
        if (devices_[port]) devices_[port]->write16(port, value);
    }

private:
    std::vector<PortDevice*> devices_;
};

}  // namespace machine
