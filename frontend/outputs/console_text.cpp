/*
 * Turns code page 437 bytes into UTF-8 for two uses that share one table. Transcript takes the
 * console's bytes one at a time, keeps them raw in bytes_ and sends their text through emit(),
 * which adds to text_ and to the stream, if there is one. screen_text() reads a finished screen
 * out of the cells instead, and drops the blanks at the end of each line.
 */
#include "frontend/outputs/console_text.h"

#include <array>

#include "machine/machine.h"
#include "machine/vga.h"

namespace frontend {
namespace {

// Code page 437, one entry per byte.
constexpr std::array<std::string_view, 256> Cp437{{
    // 00h-1Fh
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
    // 20h-7Fh
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",
    "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",
    "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂",
    // 80h-FFh
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0",
}};

constexpr uint8_t LineFeed = 0x0A;
constexpr uint8_t CarriageReturn = 0x0D;
constexpr uint8_t Bell = 0x07;
constexpr uint8_t Backspace = 0x08;

}  // namespace

// A uint8_t cannot index past the 256 entries, so there is no range check. The view refers to a
// string literal and stays valid for the whole run.
std::string_view cp437_to_utf8(uint8_t character) { return Cp437[character]; }

void Transcript::emit(std::string_view text) {
    text_ += text;
    if (out_) out_->write(text.data(), static_cast<std::streamsize>(text.size()));
}

void Transcript::console_byte(uint8_t byte) {
    // Stored before the byte is interpreted, so bytes_ also holds the bells, backspaces and
    // carriage returns that leave no text.
    bytes_.push_back(byte);
    switch (byte) {
        case LineFeed:
            if (open_ == Pending::CarriageReturn) {
                open_ = Pending::None;  // CR LF: the newline
            } else {
                open_ = Pending::LineFeed;  // a CR right after pairs with it
            }
            // Only the line feed writes a newline, so CR LF and LF CR give one each, and LF LF
            // gives two.
            emit("\n");
            return;
        case CarriageReturn:
            // LF CR: already a newline. Otherwise it waits for a LF to pair with.
            open_ = open_ == Pending::LineFeed ? Pending::None : Pending::CarriageReturn;
            return;
        case Bell:
        case Backspace:
            open_ = Pending::None;
            return;
        default:
            open_ = Pending::None;
            emit(cp437_to_utf8(byte));
    }
}

// Searches the raw bytes, not the UTF-8 text, so a sequence has to be given in code page 437 with
// its control bytes. An empty one counts as printed. The cast in the comparison matters where char
// is signed: a byte above 7Fh would otherwise be negative and match nothing.
bool Transcript::printed(std::string_view sequence) const {
    if (sequence.empty()) return true;
    if (sequence.size() > bytes_.size()) return false;
    for (size_t i = 0; i + sequence.size() <= bytes_.size(); ++i) {
        size_t k = 0;
        while (k < sequence.size() && bytes_[i + k] == static_cast<uint8_t>(sequence[k])) ++k;
        if (k == sequence.size()) return true;
    }
    return false;
}

std::string screen_text(const uint8_t* cells) {
    std::string screen;
    for (int row = 0; row < machine::TextRows; ++row) {
        std::string line;
        size_t kept = 0;  // length without the trailing blanks
        for (int column = 0; column < machine::TextColumns; ++column) {
            const uint8_t c = cells[(row * machine::TextColumns + column) * 2];
            line += cp437_to_utf8(c);
            // The three codes that draw as blanks do not move kept. It counts UTF-8 bytes, not
            // columns: an "A" followed by a box-drawing line character gives 1 + 3 = 4, so
            // resize() cannot cut a character in half.
            if (c != 0x00 && c != 0x20 && c != 0xFF) kept = line.size();
        }
        line.resize(kept);
        screen += line;
        screen += '\n';
    }
    return screen;
}

std::string screen_text(machine::Machine& machine) {
    return screen_text(
        machine.memory().view(machine::TextBufferAddress, machine::TextColumns * machine::TextRows * 2));
}

}  // namespace frontend
