// The virtual PC: one object that owns the clock and scheduler, the I/O bus, RAM and
// every device. The program reaches it only through the platform layer on top of it
// (platform/emulated/); front ends and tests build it, attach sinks and run the program
// through that layer.
//
// Devices (each a class in its own header, claiming its ports on the bus):
//   Cpu        interrupt flag, CR0/MSW, GDTR, hidden segment limits, vector table,
//              interrupt windows                                   machine/cpu.h
//   Pic        8259 master, ports 0x20/0x21                         machine/pic.h
//   Pit        8253 channel 0, port 0x40, IRQ 0                     machine/pit.h
//   Keyboard   controller ports 0x60/0x61, IRQ 1, key injection    machine/keyboard.h
//   Vga        DAC 0x3C7-0x3C9, mode 13h frame buffer, 80x25 text,  machine/vga.h
//              70.086 Hz display refresh
//   Bios       int 10h / 16h services, default handlers 08h 09h 1Ch machine/bios.h
//   Dos        int 21h services, file system rooted in one folder  machine/dos.h
//   Xms        XMS driver, with the A20 gate it drives               machine/xms.h, machine/a20_gate.h
//   Dma8237    DMA controller channel 1 (with the Sound Blaster)   machine/dma.h
//   SoundBlasterPro, Gf1                                           machine/sound_blaster.h, machine/gf1.h
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "machine/a20_gate.h"
#include "machine/clock.h"
#include "machine/fault.h"
#include "machine/flat_view.h"
#include "machine/io_bus.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
#include "machine/sinks.h"
#include "machine/sound_options.h"

namespace machine {

class Cpu;
class Pic;
class Pit;
class Keyboard;
class Vga;
class Bios;
class Dos;
class Xms;

// What foreground work costs in virtual time, for a 486-class machine at 100 % speed.
// Scaled by MachineOptions::cpu_speed_percent (200 = twice as fast).
struct CostModel {
    Ticks port_access = 1 * UnitsPerMicrosecond;             // an ISA I/O cycle
    Ticks ram_access = UnitsPerMicrosecond / 16;             // a cached RAM access
    Ticks video_memory_access = UnitsPerMicrosecond / 2;     // a write to the VGA window
    Ticks service_call = 20 * UnitsPerMicrosecond;           // a DOS / BIOS / XMS call
    Ticks other_call = UnitsPerMicrosecond / 8;              // cli, sti, a register load
};

struct XmsOptions {
    bool present = true;           // multiplex 4300h answers 80h
    bool refuse_allocate = false;  // function 09h answers AX = 0
    bool refuse_lock = false;      // function 0Ch answers AX = 0
    bool refuse_a20 = false;       // functions 03h and 05h answer AX = 0 (A20 error), the gate stays closed
};

struct MachineOptions {
    uint32_t ram_bytes = 16u << 20;
    std::string dos_root = ".";  // host folder that is the current DOS directory
    uint32_t cpu_speed_percent = 100;
    bool virtual_8086 = false;   // a memory manager holds the processor in V86 mode
    XmsOptions xms;
    CostModel costs;
    Gf1Options gus;
    SoundBlasterOptions sb;
};

// A device that is not part of the core board (the DMA controller and the sound cards):
// the machine owns it; it claims its ports on the bus in its constructor.
class Device {
public:
    virtual ~Device() = default;
    // Hands every sound rendered up to the present to the audio sink (a sound card
    // keeps a little back to hand it on in larger pieces). The front ends call it
    // through Machine::flush_audio at the end of a run.
    virtual void flush_audio() {}
};

// Installs the DMA controller and the sound cards that the options ask for
// (machine/sound_cards.cpp). Called at the end of the Machine's constructor.
void install_sound_devices(class Machine& machine);

class Machine {
public:
    explicit Machine(const MachineOptions& options = {});
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const MachineOptions& options() const { return options_; }
    Scheduler& scheduler() { return scheduler_; }
    IoBus& bus() { return bus_; }
    Memory& memory() { return memory_; }
    Cpu& cpu() { return *cpu_; }
    Pic& pic() { return *pic_; }
    Pit& pit() { return *pit_; }
    Keyboard& keyboard() { return *keyboard_; }
    Vga& vga() { return *vga_; }
    Bios& bios() { return *bios_; }
    Dos& dos() { return *dos_; }
    Xms& xms() { return *xms_; }
    A20Gate& a20() { return a20_; }

    Ticks now() const { return scheduler_.now(); }
    // The cost model scaled by the CPU speed: what each kind of access really costs.
    const CostModel& costs() const { return scaled_costs_; }
    // Charges foreground cost (already scaled) and opens an interrupt window.
    void charge(Ticks cost);
    // The first half of a platform call: the clock moves by the cost and the events
    // that fell due run (devices catch up to the present); no interrupt is delivered.
    void begin_call(Ticks cost) {
        scheduler_.advance(cost);
        if (scheduler_.next_due() <= scheduler_.now()) scheduler_.run_due();
    }
    // Runs due events and, while the interrupt flag is set and no hardware handler
    // runs, delivers pending IRQs one after the other: the handler on vector
    // (PIC base + IRQ) runs to completion with the flag clear. With no event due and no
    // request for a window since the last one (an IRQ raised, the mask or the flag
    // changed, a handler returned), there is nothing to do.
    void interrupt_window() {
        if (scheduler_.window_at() > scheduler_.now()) return;
        deliver_interrupts();
    }

    // The processor's instructions as a handler of the machine's own firmware makes
    // them: each costs what the program's access of the same kind costs and ends in an
    // interrupt window.
    uint8_t port_in8(uint16_t port) { return port_cycle([&] { return bus_.read8(port); }); }
    void port_out8(uint16_t port, uint8_t value) { port_cycle([&] { return bus_.write8(port, value), 0; }); }
    uint16_t port_in16(uint16_t port) { return port_cycle([&] { return bus_.read16(port); }); }
    void port_out16(uint16_t port, uint16_t value) { port_cycle([&] { return bus_.write16(port, value), 0; }); }
    // int n.
    void software_interrupt(uint8_t vector);

    // The clock, RAM and flat-addressing limits as a memory access needs them. The
    // scheduler keeps its clock in it for the machine's whole life.
    FlatView& flat_view() { return flat_view_; }
    // Recomputes the flat-addressing limits after a segment register was loaded.
    void refresh_flat_view();
    // The processor halts until the next event, then opens an interrupt window. A
    // machine with no event left to wait for is a fault.
    void idle();
    // hlt: the processor stops until an unmasked interrupt request reaches it; events
    // that raise none (a card rendering its output) run on the way without waking it.
    // Then the interrupt window delivers it. With the interrupt flag clear, inside a
    // hardware handler, or with no event left, nothing can wake it: a machine fault.
    void halt();
    // Runs the machine (events and interrupts, no foreground cost) until `until`.
    void run_until(Ticks until);

    // Sinks (any may be null).
    void set_audio_sink(AudioSink* sink) { audio_sink_ = sink; }
    void set_video_sink(VideoSink* sink) { video_sink_ = sink; }
    void set_console_sink(ConsoleSink* sink) { console_sink_ = sink; }
    AudioSink* audio_sink() const { return audio_sink_; }
    VideoSink* video_sink() const { return video_sink_; }
    ConsoleSink* console_sink() const { return console_sink_; }

    // Devices beyond the core board.
    template <class T>
    T* add_device(std::unique_ptr<T> device) {
        T* raw = device.get();
        devices_.push_back(std::move(device));
        return raw;
    }
    template <class T>
    T* find_device() const {
        for (const auto& d : devices_)
            if (auto* t = dynamic_cast<T*>(d.get())) return t;
        return nullptr;
    }
    // Every sound card's sound up to the present reaches the audio sink.
    void flush_audio() {
        for (const auto& d : devices_) d->flush_audio();
    }

private:
    // One I/O cycle: its cost, the bus access, then the interrupt window.
    template <class Access>
    std::invoke_result_t<Access> port_cycle(Access access) {
        begin_call(scaled_costs_.port_access);
        const auto value = access();
        interrupt_window();
        return value;
    }
    void deliver_interrupts();
    MachineOptions options_;
    CostModel scaled_costs_;
    FlatView flat_view_;
    Scheduler scheduler_;
    IoBus bus_;
    Memory memory_;
    A20Gate a20_;
    std::unique_ptr<Cpu> cpu_;
    std::unique_ptr<Pic> pic_;
    std::unique_ptr<Pit> pit_;
    std::unique_ptr<Keyboard> keyboard_;
    std::unique_ptr<Vga> vga_;
    std::unique_ptr<Bios> bios_;
    std::unique_ptr<Dos> dos_;
    std::unique_ptr<Xms> xms_;
    std::vector<std::unique_ptr<Device>> devices_;
    AudioSink* audio_sink_ = nullptr;
    VideoSink* video_sink_ = nullptr;
    ConsoleSink* console_sink_ = nullptr;
};

}  // namespace machine
