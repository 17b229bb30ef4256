// The DOS start-up's keystroke option. (The start-up also keeps the program's data
// segment in the code segment as `dos_data_segment`, where the interrupt stubs read it
// with a CS override before DS is their own; C++ code reads DS itself.)
#pragma once

#include <stdint.h>

namespace dos {

// Reads the command tail (PSP:80h) for the keystroke option /K:name,name,... and puts
// the keys into the BIOS keyboard buffer (int 16h, AH = 05h) in their order. Returns
// false, after saying why, for a key name it does not know or more keys than the buffer
// holds. /T switches on the interrupt timing report.
bool stuff_keys_from_command_line(const uint8_t* command_tail);

// With /T, at the program's end: for each interrupt line whose handler the program
// installed, how many requests it handled, and how often the line's next request came
// before the handler returned (a handler that ran longer than its period).
void report_interrupt_timing();

// The program the executable runs, given the command tail (PSP:80h); its result is the
// exit code when it returns instead of ending through DOS.
int program_main(const uint8_t* command_tail);

// The word that int 16h AH = 00h returns for a key (scan code high, character low) by
// the name the key scripts use; 0 for an unknown name. Case does not matter.
uint16_t key_word(const char* name, uint8_t length);

}  // namespace dos
