// The DOS console as text of today: code page 437 shown as UTF-8, the console transcript
// (every byte the program printed, line breaks made newlines) and the 80 x 25 text
// screen.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "machine/sinks.h"

namespace machine {
class Machine;
}

namespace frontend {

// The UTF-8 text of a code page 437 character, as the VGA's character set draws it:
// 00h blank, 01h-1Fh and 7Fh the symbols (smileys, card suits, arrows...), 80h-FFh the
// accented letters, box drawing, Greek and mathematical signs, FFh a no-break space.
std::string_view cp437_to_utf8(uint8_t character);

// Receives what DOS and the BIOS print and writes it out as UTF-8 as it comes. A line
// feed and a carriage return next to each other (either order) are one newline, a lone
// line feed is one too, a lone carriage return and the bell print nothing, a backspace
// takes nothing back (a transcript keeps what was printed); every other byte is its
// character.
class Transcript : public machine::ConsoleSink {
public:
    explicit Transcript(std::ostream* out = nullptr) : out_(out) {}

    void console_byte(uint8_t byte) override;

    // Everything printed so far, as the program printed it and as text.
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    const std::string& text() const { return text_; }
    // Whether the program printed this byte sequence.
    bool printed(std::string_view sequence) const;

private:
    void emit(std::string_view text);

    std::ostream* out_;
    std::vector<uint8_t> bytes_;
    std::string text_;
    enum class Pending : uint8_t { None, LineFeed, CarriageReturn } open_ = Pending::None;
};

// The text screen (80 x 25 cells of character and attribute) as UTF-8: 25 lines, each
// without its trailing blanks and ended by a newline.
std::string screen_text(const uint8_t* cells);
// The machine's text screen as it is now (whatever mode the display shows).
std::string screen_text(machine::Machine& machine);

}  // namespace frontend
