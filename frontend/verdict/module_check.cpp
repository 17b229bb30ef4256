/*
 * Judges a module from its bytes and works out how long its song lasts. A reader, over memory or
 * over a file on disk, is handed to xm::check_module, which leaves a verdict, the module header
 * and the pattern row counts in a CheckedModule. song_pass then needs that result together with
 * the same bytes, because the row counts come from the check and the cells from the bytes. The
 * remaining functions are short questions built on those steps, with their wording left to
 * words.cpp.
 */
#include "frontend/verdict/module_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <array>
#include <utility>

#include "frontend/verdict/words.h"

namespace frontend {

namespace xm = zot::xm;

// Fills all `count` bytes but returns how many came from the file, and moves `position` by the
// full `count`, so ended() turns true once a read crosses the end. With 10 bytes, position 8 and
// count 4, the buffer gets two bytes and two zeros, 2 is returned and position becomes 12.
uint16_t MemoryFile::read(uint8_t* buffer, uint16_t count) {
    uint16_t got = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const uint64_t at = position + i;
        buffer[i] = at < bytes.size() ? bytes[at] : 0;
        if (at < bytes.size()) ++got;
    }
    position += count;
    return got;
}

namespace {

// The loader's view of a file on disk: reads at the current position, skips by moving
// it; how far the walk went is the module's end.
struct DiskFile {
    int fd;
    uint64_t size;
    uint64_t position = 0;
    uint64_t reached = 0;

    uint16_t read(uint8_t* buffer, uint16_t count) {
        // Zeroing first means a short or failed pread leaves zeros in the rest of the buffer, as
        // MemoryFile gives past its end.
        std::fill(buffer, buffer + count, uint8_t{0});
        ssize_t got = 0;
        if (position < size) got = ::pread(fd, buffer, count, static_cast<off_t>(position));
        position += count;
        reached = std::max(reached, position);
        return got > 0 ? static_cast<uint16_t>(got) : 0;
    }
    void skip(uint32_t count) {
        // Nothing is read here, which is what lets the walk cross large sample data cheaply;
        // `reached` still counts the skipped bytes as part of the module.
        position += count;
        reached = std::max(reached, position);
    }
    bool ended() const { return position > size; }
};

}  // namespace

// `error` must be empty on entry, since the result is whether it is still empty at the end.
// `bytes` is replaced in any case, and `file_size` gets the size on disk even when fewer bytes are
// kept.
bool read_module_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error, uint64_t* file_size) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) status.st_size = 0;
    const uint64_t size = static_cast<uint64_t>(status.st_size);
    if (file_size) *file_size = size;
    uint64_t wanted = size;
    if (size > WholeModuleFileBytes) {
        DiskFile file{fd, size};
        std::array<uint8_t, xm::HeaderBytes> header{};
        std::array<uint16_t, xm::MaxPatterns> rows{};
        // The verdict is dropped: the walk is made for the distance it leaves in `reached`. A card
        // size of 0 keeps the UltraSound's memory out of it.
        xm::check_module(file, header.data(), rows.data(), ShowHostRequestKb, 0);
        // At least a whole header is kept, even if the walk stopped sooner, and never more than
        // the file has, since skips can carry `reached` past its end.
        wanted = std::min(size, std::max<uint64_t>(file.reached, xm::HeaderBytes));
    }
    bytes.resize(static_cast<size_t>(wanted));
    size_t done = 0;
    // pread may deliver less than asked, so the loop goes on from `done`. An interrupted call is
    // repeated; a return of 0 means the file ended sooner than its size said, which is no error,
    // and `bytes` is then cut to what arrived.
    while (done < bytes.size()) {
        const ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0) error = "cannot read " + path + ": " + std::strerror(errno);
            break;
        }
        done += static_cast<size_t>(got);
    }
    ::close(fd);
    bytes.resize(done);
    return error.empty();
}

CheckedModule check_module_file(const std::vector<uint8_t>& bytes, uint32_t card_bytes) {
    CheckedModule c;
    MemoryFile file{bytes};
    // One call fills three things: the verdict is returned, while the header and the row counts
    // are written through the pointers.
    c.module = xm::check_module(file, c.header.data(), c.rows.data(), ShowHostRequestKb, card_bytes);
    return c;
}

xm::ModuleCheck player_check(const std::vector<uint8_t>& file, uint32_t ultrasound_card_bytes) {
    return check_module_file(file, ultrasound_card_bytes).module;
}

std::optional<uint16_t> header_song_length(const std::vector<uint8_t>& file) {
    // Both bytes of the 16-bit length field must be present; a file ending between them gives no
    // length.
    if (file.size() < xm::OffsetSongLength + 2u) return std::nullopt;
    // As the loader reads it: zeros past the file's end.
    std::array<uint8_t, xm::HeaderBytes> header{};
    std::copy_n(file.begin(), std::min<size_t>(file.size(), header.size()), header.begin());
    const xm::Verdict verdict = xm::check_header(header.data());
    // Other verdicts pass on purpose: a module refused for its channel count, say, still has a
    // readable song length.
    if (verdict == xm::Verdict::BadId || verdict == xm::Verdict::BadMarker) return std::nullopt;
    const uint16_t length = xm::read_header(header.data()).SongLength;
    if (length == 0) return std::nullopt;
    return length;
}

std::string explain_refusal(const std::vector<uint8_t>& file, uint32_t ultrasound_card_bytes) {
    return refusal_text(player_check(file, ultrasound_card_bytes), file.size());
}

std::string module_verdict(const std::vector<uint8_t>& file, uint32_t ultrasound_kb) {
    const xm::ModuleCheck anywhere = player_check(file, 0);
    const xm::ModuleCheck on_card = player_check(file, ultrasound_kb * 1024u);
    // Equal verdicts mean the card's memory made no difference, so one text serves both; the
    // device remark is added just for a module that loads.
    if (on_card.verdict == anywhere.verdict)
        return loads_text(anywhere, file.size()) + (xm::status_of(anywhere.verdict) == 0 ? ", on every device" : "");
    return loads_text(anywhere, file.size()) + " with the Sound Blaster or no sound; with an UltraSound of " +
           std::to_string(ultrasound_kb) + " KB: " + loads_text(on_card, file.size());
}

// First finds every pattern's packed data, then plays the orders row by row. The song length
// indexes the order table in the header, so `c` should come from a check that accepted these same
// bytes.
SongPass song_pass(const std::vector<uint8_t>& bytes, const CheckedModule& c) {
    const uint8_t* h = c.header.data();
    const xm::Header header = xm::read_header(h);
    const uint16_t song_length = header.SongLength;
    const uint16_t channels = header.Channels;
    const uint16_t pattern_count = header.Patterns;
    // Where each pattern's packed data lies.
    std::vector<std::pair<uint64_t, uint16_t>> packed(pattern_count);
    uint64_t at = xm::HeaderBytes;
    for (uint16_t p = 0; p < pattern_count; ++p) {
        uint8_t ph[xm::PatternHeaderBytes] = {};
        for (unsigned i = 0; i < xm::PatternHeaderBytes; ++i) ph[i] = at + i < bytes.size() ? bytes[at + i] : 0;
        packed[p] = {at + xm::PatternHeaderBytes, xm::le16(ph + xm::PatternOffsetPackedSize)};
        // Packed patterns have no index, so each one's place follows from the sizes of those
        // before it.
        at += xm::PatternHeaderBytes + packed[p].second;
    }
    // Speed and tempo live outside the order loop: a change made in one pattern holds in the
    // following ones until the next effect F.
    unsigned ticks = header.TicksPerRow;
    unsigned ms = xm::ms_per_tick(xm::clamp_bpm(header.Bpm));
    double tracker_ms = 2500.0 / xm::clamp_bpm(header.Bpm);
    SongPass pass;
    for (uint16_t position = 0; position < song_length; ++position) {
        const uint8_t pattern = h[xm::OffsetOrders + position];
        // An order naming a pattern the module lacks plays as AddedPatternRows empty rows: no cell
        // is decoded, yet the rows take their time.
        const bool present = pattern < pattern_count;
        const uint16_t rows = present ? c.rows[pattern] : xm::AddedPatternRows;
        uint32_t cursor = 0;
        const auto byte_at = [&](uint32_t i) {
            const uint64_t a = packed[pattern].first + i;
            return a < bytes.size() ? bytes[a] : uint8_t{0};
        };
        for (uint16_t row = 0; row < rows; ++row) {
            bool pattern_break = false;
            for (uint16_t ch = 0; ch < channels && present; ++ch) {
                uint8_t cell[5];
                // Cells vary in packed length, so every channel must be decoded in turn to find
                // where the next cell starts.
                cursor = xm::decode_cell(byte_at, cursor, packed[pattern].second, cell);
                if (cell[3] == 0x0F && cell[4] < 0x20) ticks = cell[4];
                if (cell[3] == 0x0F && cell[4] >= 0x20) {
                    // Both divisions truncate: BPM 140 gives 280 / 5 = 56, then 1000 / 56 = 17 ms,
                    // against the tracker's 17.86. The smallest value here, 20h, gives 64 / 5 =
                    // 12, so the divisor is never 0.
                    ms = 1000u / ((cell[4] * 2u) / 5u);
                    tracker_ms = 2500.0 / cell[4];
                }
                if (cell[3] == 0x0D) pattern_break = true;
            }
            // Added after all channels are decoded, so an effect F counts for its own row and the
            // last channel's wins. Ticks of 0 count as 256. A row of 6 ticks at 17 ms adds 102
            // interrupts.
            pass.interrupts += uint64_t{ticks == 0 ? 256u : ticks} * ms;
            pass.tracker_ms += (ticks == 0 ? 256u : ticks) * tracker_ms;
            ++pass.rows;
            // The row with the break is already counted; the next position starts at its row 0,
            // whatever the effect's parameter.
            if (pattern_break) break;
        }
    }
    return pass;
}

bool song_never_leaves_its_first_row(const std::vector<uint8_t>& file) {
    const CheckedModule c = check_module_file(file, 0);
    // A refused module stops here, so song_pass runs on accepted counts only.
    if (c.module.verdict != xm::Verdict::Ok) return false;
    if (xm::read_header(c.header.data()).SongLength != 1) return false;
    return song_pass(file, c).rows == 1;
}

}  // namespace frontend
