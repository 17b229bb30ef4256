/*
 * Shows a playing song in text mode by writing character and attribute pairs straight into the
 * text buffer. screen_open has to run first: it derives the layout from the channel count, keeps
 * it in the shared `screen` and draws everything. screen_update then goes through the same
 * draw_place and draw_channels with `all` false, which compare the new values with those recorded
 * in `screen`, write only the fields that differ and record the new ones. Cell writes all end in
 * put, which does no range check, so the layout constants have to keep fields inside the box.
 */
#include "playhost/play_screen.h"

#include "platform/platform.h"

namespace zot {

namespace {

// Attributes: background in the high nibble, text colour in the low (blue 1, cyan 3,
// light grey 7, light blue 9, light green A, light red C, light magenta D, yellow E,
// white F).
constexpr uint8_t AttrOutside = 0x07;
constexpr uint8_t AttrFrame = 0x1B;
constexpr uint8_t AttrHeading = 0x1E;
constexpr uint8_t AttrLabel = 0x17;
constexpr uint8_t AttrValue = 0x1F;
constexpr uint8_t AttrDim = 0x19;
constexpr uint8_t AttrChannelNumber = 0x13;
constexpr uint8_t AttrNoteStarted = 0x1F;  // started on the row shown
constexpr uint8_t AttrNoteHeld = 0x17;
constexpr uint8_t AttrInstrument = 0x1D;
constexpr uint8_t AttrBarLow = 0x1A;
constexpr uint8_t AttrBarMiddle = 0x1E;
constexpr uint8_t AttrBarHigh = 0x1C;

// Code page 437.
constexpr uint8_t DoubleTopLeft = 0xC9, DoubleTopRight = 0xBB, DoubleBottomLeft = 0xC8, DoubleBottomRight = 0xBC;
constexpr uint8_t DoubleHorizontal = 0xCD, DoubleVertical = 0xBA;
constexpr uint8_t DoubleSingleLeft = 0xC7, DoubleSingleRight = 0xB6;  // ╟ ╢
constexpr uint8_t SingleHorizontal = 0xC4, SingleVertical = 0xB3, SingleDown = 0xC2, SingleUp = 0xC1;
constexpr uint8_t FullBlock = 0xDB, LeftHalfBlock = 0xDD, MiddleDot = 0xFA;

constexpr uint8_t BoxBottom = 22;
constexpr uint8_t HeaderRow = 1, StatusRow = 2, UpperRule = 3, FirstChannelRow = 4, LowerRule = 20, KeysRow = 21;
// FirstChannelRow + ChannelRows is 20, which is LowerRule: a full column ends directly above the
// rule, so these three have to change together.
constexpr uint8_t ChannelRows = 16;  // rows 4-19
constexpr uint8_t ValueColumn = 9, SecondValueColumn = 37;
constexpr uint8_t RightColumn = 40;  // the second column of channels; the rule between them at 39
constexpr uint8_t Divider = 39;

// The fields' places: value column and width.
constexpr uint8_t NameWidth = 20, FileWidth = 41, DeviceWidth = 21;
constexpr uint8_t OrderColumn = SecondValueColumn, OrderWidth = 7;
constexpr uint8_t PatternColumn = 53, PatternWidth = 3;
constexpr uint8_t RowColumn = 61, RowWidth = 7;
constexpr uint8_t TimeColumn = 73, TimeWidth = 6;

// A channel's line: its number, note, instrument and volume bar from these offsets.
constexpr uint8_t NumberOffset = 1, NoteOffset = 4, InstrumentOffset = 8, BarOffset = 11;
// A bar starts at column 1 + 11 = 12. The wide one ends at 75, before the border at 79; the narrow
// one ends at 35, before the divider at 39, and in the right column runs from 51 to 74.
constexpr uint8_t WideBar = 64, NarrowBar = 24;

// The layout chosen by screen_open and a copy of what was last drawn. The copy has to match the
// cells on the screen, or a later update would skip a field that needs writing.
struct ScreenData {
    uint8_t ChannelCount;
    uint8_t RowsPerColumn;
    uint8_t BarCells;
    uint16_t SongLength;
    ScreenPosition Shown;
    ZotChannel ShownChannels[32];
};
ScreenData screen;

void put(uint8_t row, uint8_t column, uint8_t character, uint8_t attribute) {
    // Two bytes a cell, the character in the low one and the attribute in the high one. Row 2,
    // column 9 gives (2 * 80 + 9) * 2 = 338 bytes from the start of the buffer.
    const uint32_t cell = (uint32_t{row} * ScreenColumns + column) * 2u;
    platform::flat_write16(TextBufferAddress + cell, static_cast<uint16_t>(character | attribute << 8));
}

void fill(uint8_t row, uint8_t column, uint8_t count, uint8_t character, uint8_t attribute) {
    for (uint8_t i = 0; i < count; ++i) put(row, static_cast<uint8_t>(column + i), character, attribute);
}

// The text cut to `width` cells, blanks after it.
void put_text(uint8_t row, uint8_t column, const char* text, uint8_t attribute, uint8_t width) {
    uint8_t i = 0;
    for (; i < width && text[i] != 0; ++i) put(row, static_cast<uint8_t>(column + i), static_cast<uint8_t>(text[i]), attribute);
    // The blanks wipe what a longer text left behind: pattern 07 after pattern 100 would otherwise
    // read 070.
    fill(row, static_cast<uint8_t>(column + i), static_cast<uint8_t>(width - i), ' ', attribute);
}

// Decimal digits of `value`, at least `digits` of them, at `out`; returns the end.
char* decimal(char* out, uint32_t value, uint8_t digits) {
    // Ten digits hold the largest 32-bit value, so `digits` may not exceed 10. The digits come out
    // lowest first and are turned round when copied to `out`.
    char reversed[10];
    uint8_t count = 0;
    // Tested at the end, so that 0 still gives one digit.
    do {
        reversed[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count < digits) reversed[count++] = '0';
    while (count > 0) *out++ = reversed[--count];
    *out = 0;
    // Points at the terminating zero, so the next piece of text written there continues the
    // string.
    return out;
}

char* copy(char* out, const char* text) {
    while (*text != 0) *out++ = *text++;
    *out = 0;
    return out;
}

char hex_digit(uint8_t value) { return static_cast<char>(value < 10 ? '0' + value : 'A' + value - 10); }

// "03/12": a number and what it counts up to, two digits at least.
void put_count(uint8_t row, uint8_t column, uint8_t width, uint32_t value, uint32_t of) {
    // Both callers pass 16-bit values, so the longest text is 65535/65535, 11 characters and the
    // zero. The value is not raised by one: row 63 of 64 reads 63/64.
    char text[16];
    char* end = decimal(text, value, 2);
    *end++ = '/';
    decimal(end, of, 2);
    put_text(row, column, text, AttrValue, width);
}

void put_pattern(uint16_t pattern) {
    char text[8];
    decimal(text, pattern, 2);
    put_text(StatusRow, PatternColumn, text, AttrValue, PatternWidth);
}

// Minutes and seconds, on the field's right.
void put_time(uint32_t seconds) {
    char text[16];
    char* end = decimal(text, seconds / 60, 1);
    *end++ = ':';
    end = decimal(end, seconds % 60, 2);
    const uint8_t length = static_cast<uint8_t>(end - text);
    // 125 seconds make 2:05, four characters, so two blanks lead. From 1000 minutes on the text is
    // longer than the field; the test then keeps the subtraction from wrapping, and put_text cuts
    // the end.
    const uint8_t lead = length < TimeWidth ? static_cast<uint8_t>(TimeWidth - length) : 0;
    fill(StatusRow, TimeColumn, lead, ' ', AttrValue);
    put_text(StatusRow, static_cast<uint8_t>(TimeColumn + lead), text, AttrValue, static_cast<uint8_t>(TimeWidth - lead));
}

void put_device(const ZotSongInfo& song) {
    static const char* const Names[] = {"", "UltraSound", "SB 44 mono", "SB 22 srnd", "No sound"};
    char text[32];
    // A device number above 4 takes the empty name instead of reading past the table.
    char* end = copy(text, Names[song.Device <= 4 ? song.Device : 0]);
    if (song.Device >= 1 && song.Device <= 3) {
        *end++ = ' ';
        *end++ = hex_digit(static_cast<uint8_t>(song.BasePort >> 8 & 0xF));
        *end++ = hex_digit(static_cast<uint8_t>(song.BasePort >> 4 & 0xF));
        *end++ = hex_digit(static_cast<uint8_t>(song.BasePort & 0xF));
        *end++ = 'h';
        *end = 0;
    }
    // With a one-digit IRQ the longest text, such as SB 44 mono 220h IRQ 7, is 21 characters and
    // just fills DeviceWidth.
    if (song.Device == 2 || song.Device == 3) {
        end = copy(end, " IRQ ");
        decimal(end, song.SbIrq, 1);
    }
    put_text(StatusRow, ValueColumn, text, AttrValue, DeviceWidth);
}

void channel_place(uint8_t channel, uint8_t& row, uint8_t& column) {
    // Channels run down the left column first. With 18 channels there are 9 rows a column, so
    // channel 9 gives side 1 and row 4, the top of the right column. RowsPerColumn must not be 0,
    // which screen_open ensures.
    const uint8_t side = static_cast<uint8_t>(channel / screen.RowsPerColumn);
    row = static_cast<uint8_t>(FirstChannelRow + channel % screen.RowsPerColumn);
    column = side == 0 ? 1 : RightColumn;
}

void put_note(uint8_t row, uint8_t column, const ZotChannel& channel) {
    static const char Names[] = "C-C#D-D#E-F-F#G-G#A-A#B-";
    column = static_cast<uint8_t>(column + NoteOffset);
    if (!(channel.Flags & ChannelHasNote)) {
        fill(row, column, 3, MiddleDot, AttrDim);
        return;
    }
    const uint8_t attribute = channel.Flags & ChannelTriggered ? AttrNoteStarted : AttrNoteHeld;
    // Note 57 gives semitone 9, the pair at Names[18], and octave 57 / 12 = 4: A-4. The octave is
    // a single character, enough for notes up to 119.
    const uint8_t semitone = static_cast<uint8_t>(channel.Note % 12);
    put(row, column, static_cast<uint8_t>(Names[semitone * 2]), attribute);
    put(row, static_cast<uint8_t>(column + 1), static_cast<uint8_t>(Names[semitone * 2 + 1]), attribute);
    put(row, static_cast<uint8_t>(column + 2), static_cast<uint8_t>('0' + channel.Note / 12), attribute);
}

void put_instrument(uint8_t row, uint8_t column, const ZotChannel& channel) {
    column = static_cast<uint8_t>(column + InstrumentOffset);
    if (!(channel.Flags & ChannelHasNote)) {
        fill(row, column, 2, MiddleDot, AttrDim);
        return;
    }
    // Numbered from 1, in hexadecimal as trackers number them.
    const uint8_t number = static_cast<uint8_t>(channel.Instrument + 1);
    // Instrument 25 is number 26 and shows as 1A.
    put(row, column, static_cast<uint8_t>(hex_digit(number >> 4)), AttrInstrument);
    put(row, static_cast<uint8_t>(column + 1), static_cast<uint8_t>(hex_digit(number & 0xF)), AttrInstrument);
}

// A bar cell of a volume: whole (a block), half (the left half block) or empty (a dot),
// green over the first half of the bar, yellow to three quarters, red above.
uint16_t bar_cell(uint8_t volume, uint8_t cell) {
    // The volume in half cells, rounded down. On the wide bar 128 gives 64 halves, 32 whole
    // blocks; 255 gives 127, so even the loudest note leaves the last cell half filled.
    const uint16_t halves = static_cast<uint16_t>(volume * 2u * screen.BarCells / 256u);
    uint8_t character = MiddleDot;
    uint8_t attribute = AttrDim;
    if (halves >= cell * 2u + 1u) {
        character = halves >= cell * 2u + 2u ? FullBlock : LeftHalfBlock;
        // The colour depends on the cell's place, not on the volume, so a cell keeps its colour as
        // the bar grows. Of 64 cells, 0 to 31 are green, 32 to 47 yellow and the rest red; of 24,
        // yellow starts at 12 and red at 18.
        attribute = cell * 2u < screen.BarCells ? AttrBarLow : cell * 4u < screen.BarCells * 3u ? AttrBarMiddle : AttrBarHigh;
    }
    return static_cast<uint16_t>(character | attribute << 8);
}

// The bar's cells that differ between the two volumes (all of them when `all`).
void put_bar(uint8_t row, uint8_t column, uint8_t shown, uint8_t volume, bool all) {
    column = static_cast<uint8_t>(column + BarOffset);
    for (uint8_t cell = 0; cell < screen.BarCells; ++cell) {
        const uint16_t now = bar_cell(volume, cell);
        // Compares the cells as drawn, not the volumes: on the narrow bar 128 and 130 both round
        // to 24 halves, and nothing is written. With `all` the old volume is ignored, as the
        // screen does not show it yet.
        if (all || now != bar_cell(shown, cell))
            put(row, static_cast<uint8_t>(column + cell), static_cast<uint8_t>(now & 0xFF), static_cast<uint8_t>(now >> 8));
    }
}

void draw_rule(uint8_t row, uint8_t junction) {
    put(row, 0, DoubleSingleLeft, AttrFrame);
    fill(row, 1, ScreenColumns - 2, SingleHorizontal, AttrFrame);
    put(row, ScreenColumns - 1, DoubleSingleRight, AttrFrame);
    // Put last, because the fill has just run a plain line through this column.
    if (screen.ChannelCount > ChannelRows) put(row, Divider, junction, AttrFrame);
}

void draw_box() {
    put(0, 0, DoubleTopLeft, AttrFrame);
    fill(0, 1, ScreenColumns - 2, DoubleHorizontal, AttrFrame);
    put(0, ScreenColumns - 1, DoubleTopRight, AttrFrame);
    static const char Heading[] = " ZOT module player ";
    // The heading's 19 characters without the terminating zero start at column (80 - 19) / 2 = 30,
    // replacing part of the top line.
    put_text(0, (ScreenColumns - (sizeof Heading - 1)) / 2, Heading, AttrHeading, sizeof Heading - 1);
    for (uint8_t row = 1; row < BoxBottom; ++row) {
        put(row, 0, DoubleVertical, AttrFrame);
        fill(row, 1, ScreenColumns - 2, ' ', AttrLabel);
        put(row, ScreenColumns - 1, DoubleVertical, AttrFrame);
    }
    put(BoxBottom, 0, DoubleBottomLeft, AttrFrame);
    fill(BoxBottom, 1, ScreenColumns - 2, DoubleHorizontal, AttrFrame);
    put(BoxBottom, ScreenColumns - 1, DoubleBottomRight, AttrFrame);
    for (uint8_t row = BoxBottom + 1; row < ScreenRows; ++row) fill(row, 0, ScreenColumns, ' ', AttrOutside);

    // The rules come after the loop above, which blanks their rows as well.
    draw_rule(UpperRule, SingleDown);
    draw_rule(LowerRule, SingleUp);
    if (screen.ChannelCount > ChannelRows)
        for (uint8_t row = FirstChannelRow; row < LowerRule; ++row) put(row, Divider, SingleVertical, AttrFrame);
}

void draw_labels(const char* file_name, const ZotSongInfo& song) {
    put_text(HeaderRow, 2, "Name", AttrLabel, 4);
    // An empty name, which ZOT_get_song_info gives for one of blanks only, gets a dim placeholder.
    if (song.Name[0] != 0) put_text(HeaderRow, ValueColumn, song.Name, AttrValue, NameWidth);
    else put_text(HeaderRow, ValueColumn, "(none)", AttrDim, NameWidth);
    put_text(HeaderRow, 31, "File", AttrLabel, 4);
    put_text(HeaderRow, SecondValueColumn, file_name, AttrValue, FileWidth);
    put_text(StatusRow, 2, "Device", AttrLabel, 6);
    put_device(song);
    put_text(StatusRow, 31, "Order", AttrLabel, 5);
    put_text(StatusRow, PatternColumn - 8, "Pattern", AttrLabel, 7);
    put_text(StatusRow, RowColumn - 4, "Row", AttrLabel, 3);
    put_text(StatusRow, TimeColumn - 4, "Time", AttrLabel, 4);
    put_text(KeysRow, 2, "Esc", AttrValue, 3);
    put_text(KeysRow, 6, "stop", AttrLabel, 4);
}

void draw_place(const ScreenPosition& place, bool all) {
    // A reference to the record itself, so the assignment at the end has to follow all the
    // comparisons.
    const ScreenPosition& shown = screen.Shown;
    if (all || place.OrderPosition != shown.OrderPosition)
        put_count(StatusRow, OrderColumn, OrderWidth, place.OrderPosition, screen.SongLength);
    if (all || place.Pattern != shown.Pattern) put_pattern(place.Pattern);
    // Row and row count share one field, so a change of either redraws both.
    if (all || place.Row != shown.Row || place.PatternRows != shown.PatternRows)
        put_count(StatusRow, RowColumn, RowWidth, place.Row, place.PatternRows);
    if (all || place.Seconds != shown.Seconds) put_time(place.Seconds);
    screen.Shown = place;
}

void draw_channels(const ZotPlayInfo& info, bool all) {
    for (uint8_t c = 0; c < screen.ChannelCount; ++c) {
        const ZotChannel& now = info.Channels[c];
        ZotChannel& shown = screen.ShownChannels[c];
        uint8_t row = 0, column = 0;
        channel_place(c, row, column);
        if (all) {
            char number[4];
            decimal(number, c + 1u, 2);
            put_text(row, static_cast<uint8_t>(column + NumberOffset), number, AttrChannelNumber, 2);
        }
        const bool note_seen = (now.Flags & ChannelHasNote) != 0;
        const bool was_seen = (shown.Flags & ChannelHasNote) != 0;
        // Comparing Flags also catches the step from a note just started to one held, which
        // changes only the colour.
        if (all || note_seen != was_seen || now.Note != shown.Note || now.Flags != shown.Flags)
            put_note(row, column, now);
        // Before the first note this field holds dots while the recorded instrument may already
        // equal the new one, so the first note has to force the drawing.
        if (all || note_seen != was_seen || now.Instrument != shown.Instrument) put_instrument(row, column, now);
        if (all || now.Volume != shown.Volume) put_bar(row, column, shown.Volume, now.Volume, all);
        // Only now, since put_bar needs the old volume to find the cells that changed.
        shown = now;
    }
}

}  // namespace

void screen_open(const char* file_name, const ZotSongInfo& song, const ScreenPosition& place,
                 const ZotPlayInfo& channels) {
    // ShownChannels and ZotPlayInfo::Channels have 32 entries, so further channels are not drawn.
    screen.ChannelCount = static_cast<uint8_t>(song.ChannelCount < 32 ? song.ChannelCount : 32);
    const bool two_columns = screen.ChannelCount > ChannelRows;
    // Rounded up, so an odd channel goes to the left: 17 channels make 9 on the left and 8 on the
    // right.
    screen.RowsPerColumn = two_columns ? static_cast<uint8_t>((screen.ChannelCount + 1) / 2) : ChannelRows;
    screen.BarCells = two_columns ? NarrowBar : WideBar;
    screen.SongLength = song.SongLength;
    // The layout fields above have to be set by now, since the drawing reads them. The box goes
    // first because it blanks the inside that the labels and values are then written on.
    draw_box();
    draw_labels(file_name, song);
    draw_place(place, true);
    draw_channels(channels, true);
    platform::bios_set_cursor(BoxBottom + 1, 0);
}

void screen_update(const ScreenPosition& place, const ZotPlayInfo& channels) {
    // Needs an earlier screen_open for the layout and the recorded values. Called again with the
    // same values it writes no cell.
    draw_place(place, false);
    draw_channels(channels, false);
}

}  // namespace zot
