// The PC's own hardware as the program meets it: the master interrupt controller, the
// timer's channel 0 and the keyboard controller, their ports and bits, and the vectors of
// their interrupts. The same on every PC, so the show, `play` and the player share them.
#pragma once

#include <stdint.h>

namespace zot::pc {

// 8259 master interrupt controller.
inline constexpr uint16_t PicCommandPort = 0x20;
inline constexpr uint16_t PicMaskPort = 0x21;  // bit n masks IRQ n
inline constexpr uint8_t EndOfInterrupt = 0x20;  // non-specific end of interrupt

// 8253/8254 timer, channel 0 (IRQ 0): the divisor goes in low byte first. The timer
// counts 1,193,182 Hz; the player's divisor 1193 makes about 1000.15 interrupts a second.
inline constexpr uint16_t TimerData = 0x40;
inline constexpr uint32_t TimerClockHz = 1'193'182;
inline constexpr uint16_t TimerDivisor1000Hz = 1193;

// Keyboard controller (IRQ 1): the scan code, and port B, whose top bit pulsed high and
// low again tells the keyboard that its code was taken.
inline constexpr uint16_t KeyboardData = 0x60;
inline constexpr uint16_t KeyboardPortB = 0x61;
inline constexpr uint8_t KeyboardAcknowledge = 0x80;
inline constexpr uint8_t ScanEscPressed = 0x01;

// Interrupt vectors: IRQ n of the master controller is vector 8 + n; 1Ch is the user
// tick the timer's handler raises.
inline constexpr uint8_t TimerVector = 0x08;
inline constexpr uint8_t KeyboardVector = 0x09;
inline constexpr uint8_t UserTickVector = 0x1C;
inline constexpr uint8_t irq_vector(uint8_t irq) { return static_cast<uint8_t>(irq + 8); }

}  // namespace zot::pc
