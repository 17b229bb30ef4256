// The BIOS: video (int 10h: mode set, teletype, cursor), keyboard (int 16h: wait for a
// key, the key buffer in the BIOS data area) and the system's default handlers on
// vectors 08h (time of day, then int 1Ch), 09h (scan code to key buffer) and 1Ch.
#pragma once

#include <cstdint>
#include <functional>

namespace machine {

class Machine;

// BIOS data area addresses (segment 0x40).
inline constexpr uint32_t BdaShiftFlags = 0x417;
inline constexpr uint32_t BdaKeyBufferHead = 0x41A;
inline constexpr uint32_t BdaKeyBufferTail = 0x41C;
inline constexpr uint32_t BdaKeyBufferStart = 0x41E;  // 16 words, offsets 0x1E..0x3D
inline constexpr uint32_t BdaKeyBufferEnd = 0x43E;
inline constexpr uint32_t BdaTimeOfDay = 0x46C;  // 32-bit count of timer interrupts
inline constexpr uint32_t BdaMidnightFlag = 0x470;
inline constexpr uint32_t TicksPerDay = 0x1800B0;

// Shift flags bits at 0x417.
inline constexpr uint8_t ShiftRight = 0x01;
inline constexpr uint8_t ShiftLeft = 0x02;
inline constexpr uint8_t ShiftCtrl = 0x04;
inline constexpr uint8_t ShiftAlt = 0x08;
inline constexpr uint8_t ShiftNumLock = 0x20;
inline constexpr uint8_t ShiftCapsLock = 0x40;

class Bios {
public:
    explicit Bios(Machine& machine);

    // Puts the default handlers on 08h, 09h and 1Ch.
    void install_default_vectors();

    // int 10h
    void set_video_mode(uint8_t mode);
    void teletype(uint8_t byte);  // also to the console sink

    // int 16h AH=00h: returns scan code (high) and character (low). Waits while the
    // buffer is empty: asks the keyboard's wait-for-key hook, then idles with interrupts
    // enabled until the next event. Faults when no key can ever arrive.
    uint16_t wait_key();
    // Called with each key wait_key returns, as the program gets it (a front end keeps
    // the setup dialog's answers so).
    void set_key_read_observer(std::function<void(uint16_t)> observer) { key_read_observer_ = std::move(observer); }

    // The key buffer.
    bool key_available() const;
    bool push_key(uint16_t key);  // false when full
    uint16_t pop_key();
    uint32_t time_of_day() const;

    // Bodies of the default handlers (they make their port accesses and the int 1Ch
    // through the machine's instructions, so they cost time like any handler).
    void timer_interrupt();
    void keyboard_interrupt();

private:
    void translate(uint8_t code);

    Machine& machine_;
    bool extended_prefix_ = false;
    int pause_bytes_left_ = 0;
    std::function<void(uint16_t)> key_read_observer_;
};

}  // namespace machine
