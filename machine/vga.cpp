/*
 * Models the display: port accesses work on the DAC registers, the BIOS-style calls change mode,
 * text cells and cursor, and a scheduler event that renews itself hands the result to the sink.
 * Pixels and characters live in machine memory, and state_ holds only pointers to them beside its
 * own palette and cursor. A mode set clears the screen that mode shows, loads its palette and
 * homes the cursor; the mode then decides whether teletype output is drawn.
 */
#include "machine/vga.h"

#include <algorithm>

#include "machine/sinks.h"

namespace machine {
namespace {

// One ring of 24 hues around the colour wheel, from five levels (lowest to highest).
void hue_ring(uint8_t* out, const uint8_t (&l)[5]) {
    const uint8_t lo = l[0], hi = l[4];
    // The ring runs from blue through magenta, red, yellow, green and cyan. Over each stretch of
    // four steps one component moves a level at a time while the other two stay at lo or hi, so
    // the last entry, {lo, l[1], hi}, is one step from the first.
    const uint8_t ring[24][3] = {
        {lo, lo, hi},   {l[1], lo, hi}, {l[2], lo, hi}, {l[3], lo, hi}, {hi, lo, hi},   {hi, lo, l[3]},
        {hi, lo, l[2]}, {hi, lo, l[1]}, {hi, lo, lo},   {hi, l[1], lo}, {hi, l[2], lo}, {hi, l[3], lo},
        {hi, hi, lo},   {l[3], hi, lo}, {l[2], hi, lo}, {l[1], hi, lo}, {lo, hi, lo},   {lo, hi, l[1]},
        {lo, hi, l[2]}, {lo, hi, l[3]}, {lo, hi, hi},   {lo, l[3], hi}, {lo, l[2], hi}, {lo, l[1], hi},
    };
    for (int i = 0; i < 24; ++i)
        for (int c = 0; c < 3; ++c) out[i * 3 + c] = ring[i][c];
}

}  // namespace

std::array<uint8_t, 768> Vga::default_palette_256() {
    std::array<uint8_t, 768> p{};
    // 0-15: the sixteen text colours.
    static const uint8_t ega[16][3] = {
        {0x00, 0x00, 0x00}, {0x00, 0x00, 0x2A}, {0x00, 0x2A, 0x00}, {0x00, 0x2A, 0x2A},
        {0x2A, 0x00, 0x00}, {0x2A, 0x00, 0x2A}, {0x2A, 0x15, 0x00}, {0x2A, 0x2A, 0x2A},
        {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3F}, {0x15, 0x3F, 0x15}, {0x15, 0x3F, 0x3F},
        {0x3F, 0x15, 0x15}, {0x3F, 0x15, 0x3F}, {0x3F, 0x3F, 0x15}, {0x3F, 0x3F, 0x3F},
    };
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) p[i * 3 + c] = ega[i][c];
    // 16-31: a grey ramp.
    static const uint8_t grey[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                     0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};
    for (int i = 0; i < 16; ++i) p[(16 + i) * 3] = p[(16 + i) * 3 + 1] = p[(16 + i) * 3 + 2] = grey[i];
    // 32-247: three intensities, each in three saturations, of 24 hues; 248-255 black.
    static const uint8_t levels[9][5] = {
        {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F}, {0x2D, 0x31, 0x36, 0x3A, 0x3F},
        {0x00, 0x07, 0x0E, 0x15, 0x1C}, {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
        {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10}, {0x0B, 0x0C, 0x0D, 0x0F, 0x10},
    };
    // Ring r starts at entry 32 + 24r, at three bytes an entry: ring 8 starts at entry 224, byte
    // 672, and ends with byte 743. Entries 248-255 keep the zeros p was initialised with.
    for (int ring = 0; ring < 9; ++ring) hue_ring(&p[(32 + ring * 24) * 3], levels[ring]);
    return p;
}

std::array<uint8_t, 768> Vga::default_palette_text() {
    // Entries 0-63: the 64 EGA colours (bits: blue, green, red, then their low-intensity
    // halves); the rest black.
    std::array<uint8_t, 768> p{};
    for (int i = 0; i < 64; ++i) {
        // The two bits of a component add up to 0x3F, the 6-bit maximum. For i = 20 (binary
        // 010100) bit 2 gives red 0x2A, bit 4 gives green 0x15, and blue stays 0.
        p[i * 3 + 0] = static_cast<uint8_t>(((i >> 2) & 1) * 0x2A + ((i >> 5) & 1) * 0x15);
        p[i * 3 + 1] = static_cast<uint8_t>(((i >> 1) & 1) * 0x2A + ((i >> 4) & 1) * 0x15);
        p[i * 3 + 2] = static_cast<uint8_t>((i & 1) * 0x2A + ((i >> 3) & 1) * 0x15);
    }
    return p;
}

Vga::Vga(IoBus& bus, Scheduler& scheduler, Memory& memory, VideoSink* const& sink)
    : bus_(bus), scheduler_(scheduler), memory_(memory), sink_(sink) {
    bus_.claim(PixelMaskPort, 4, this);
    bus_.claim(InputStatusPort, 1, this);
    state_.pixels = memory_.view(FrameBufferAddress, FrameBufferBytes);
    state_.text = memory_.view(TextBufferAddress, TextColumns * TextRows * 2);
    // The mode is set before the first refresh is scheduled, so that refresh finds a loaded
    // palette and a blank text screen.
    set_mode(ModeText);
    last_refresh_ = scheduler_.now();
    period_estimate_ = refresh_period_.next();
    refresh_event_ = scheduler_.schedule_at(last_refresh_ + period_estimate_, [this](Ticks due) { refresh(due); });
}

Vga::~Vga() {
    // The pending event captured this object and the bus was given it for the claimed ports, so
    // both ties are cut before it goes.
    scheduler_.cancel(refresh_event_);
    bus_.release(this);
}

void Vga::refresh(Ticks due) {
    ++refreshes_;
    last_refresh_ = due;
    // sink_ refers to the owner's pointer, so it is tested at each refresh; a sink attached or
    // removed in between takes effect here.
    if (sink_) sink_->display_refresh(state_, due);
    period_estimate_ = refresh_period_.next();
    // The next refresh counts from due, not from the current time, so a late call does not shift
    // the ones after it. The period is also kept for the retrace bit in read8.
    refresh_event_ = scheduler_.schedule_at(due + period_estimate_, [this](Ticks d) { refresh(d); });
}

void Vga::set_mode(uint8_t mode) {
    if (mode == Mode13h) {
        state_.mode = Mode13h;
        std::fill_n(memory_.view(FrameBufferAddress, FrameBufferBytes), FrameBufferBytes, uint8_t{0});
        state_.dac = default_palette_256();
    } else {
        // Every other mode is taken as the 80 x 25 colour text mode.
        state_.mode = ModeText;
        for (int row = 0; row < TextRows; ++row)
            for (int column = 0; column < TextColumns; ++column) put_cell(row, column, ' ');
        state_.dac = default_palette_text();
    }
    state_.cursor_row = 0;
    state_.cursor_column = 0;
    // A colour of which only one or two components were transferred before the mode set is
    // abandoned; the next data access starts with red.
    write_component_ = read_component_ = 0;
}

void Vga::put_cell(int row, int column, uint8_t character) {
    uint8_t* cell = memory_.view(TextBufferAddress + static_cast<uint32_t>((row * TextColumns + column) * 2), 2);
    cell[0] = character;
    cell[1] = TextAttribute;
}

void Vga::scroll_up() {
    uint8_t* text = memory_.view(TextBufferAddress, TextColumns * TextRows * 2);
    // Source and destination overlap, but the destination starts earlier, so the forward copy
    // reads each byte before overwriting it. The bottom row still holds its old text until the
    // loop below blanks it.
    std::copy(text + TextColumns * 2, text + TextColumns * TextRows * 2, text);
    for (int column = 0; column < TextColumns; ++column) put_cell(TextRows - 1, column, ' ');
}

void Vga::teletype(uint8_t byte) {
    // In mode 13h the text only reaches the console transcript; the cursor still moves.
    const bool draw = state_.mode == ModeText;
    int row = state_.cursor_row, column = state_.cursor_column;
    switch (byte) {
        // Returning here leaves the cursor as it was.
        case 0x07: return;  // bell
        case 0x08:
            if (column > 0) --column;
            break;
        case 0x0D: column = 0; break;
        case 0x0A: ++row; break;
        default:
            if (draw) put_cell(row, column, byte);
            // The wrap comes at once: a character in column 79 moves the cursor to column 0 of the
            // next row, and in the bottom row it scrolls the screen without waiting for another
            // character.
            if (++column == TextColumns) {
                column = 0;
                ++row;
            }
    }
    if (row == TextRows) {
        if (draw) scroll_up();
        row = TextRows - 1;
    }
    state_.cursor_row = static_cast<uint8_t>(row);
    state_.cursor_column = static_cast<uint8_t>(column);
}

void Vga::set_cursor(uint8_t row, uint8_t column) {
    state_.cursor_row = row;
    state_.cursor_column = column;
}

uint8_t Vga::read8(uint16_t port) {
    switch (port) {
        case PixelMaskPort: return pixel_mask_;
        case ReadIndexPort: return reading_ ? 0x03 : 0x00;  // DAC state
        case WriteIndexPort: return write_index_;
        case DataPort: {
            // The components come out as red, green, blue, and after the third the index moves on:
            // with index 5 the reads give bytes 15, 16 and 17, then byte 18 of entry 6. The 8-bit
            // index wraps from 255 to 0, so it stays inside the 768 bytes.
            const uint8_t value = state_.dac[read_index_ * 3 + read_component_];
            if (++read_component_ == 3) {
                read_component_ = 0;
                ++read_index_;
            }
            return value;
        }
        case InputStatusPort: {
            // Bit 3: vertical retrace, the first 1/10 of each refresh period (a 70 Hz
            // frame spends about 45 of 449 lines in retrace); bit 0: not displaying.
            const Ticks into = scheduler_.now() - last_refresh_;
            // At 70.086 Hz a period is about 14.27 ms, so reads give 0x09 for about 1.43 ms after
            // each refresh and 0x00 for the rest. Programs that poll for either edge see both as
            // virtual time advances.
            const bool retrace = into < period_estimate_ / 10;
            return retrace ? 0x09 : 0x00;
        }
    }
    return 0xFF;
}

void Vga::write8(uint16_t port, uint8_t value) {
    switch (port) {
        case PixelMaskPort: pixel_mask_ = value; break;
        case ReadIndexPort:
            // Reading and writing have separate indexes and component counters, so selecting an
            // entry to read leaves a half-written colour in place.
            read_index_ = value;
            read_component_ = 0;
            reading_ = true;
            break;
        case WriteIndexPort:
            write_index_ = value;
            write_component_ = 0;
            reading_ = false;
            break;
        case DataPort:
            // Components wait in the latch until the third arrives, so a refresh between two
            // writes shows the old colour and not a mixture. Only the low six bits count.
            write_latch_[write_component_] = value & 0x3F;
            if (++write_component_ == 3) {
                write_component_ = 0;
                for (int c = 0; c < 3; ++c) state_.dac[write_index_ * 3 + c] = write_latch_[c];
                ++write_index_;
            }
            break;
    }
}

}  // namespace machine
