/*
 * Turns blocks of PCM into a sound file, either a RIFF WAVE file laid out here or whatever a
 * SoundEncoder makes of the same samples. Whole silent frames before the first sound are only
 * counted; the block that ends this silence fixes the file's format, so the header goes out first
 * and the counted silence after it. Later blocks pass straight through while their format equals
 * the file's, and are converted frame by frame otherwise. Sound and silence alike go through
 * write_data, whose byte count feeds the sizes in the header. After a failure further blocks are
 * dropped, and closing writes the final sizes.
 */
#include "frontend/outputs/wav_writer.h"

#include "frontend/outputs/output_error.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace frontend {

namespace {

constexpr uint32_t HeaderBytes = 44;
// The sizes of a stream's header, which cannot be told when it is written.
constexpr uint32_t UnknownSize = 0xFFFFFFFFu;
// The largest data chunk whose RIFF size (36 + data + pad) still fits 32 bits.
constexpr uint64_t MaxDataBytes = 0xFFFFFFFFull - 36 - 1;
// More than a quarter second of the largest format (44,100 Hz, 16-bit stereo).
constexpr size_t WriteBufferBytes = 64 * 1024;

uint32_t sample_bytes(const machine::AudioFormat& f) { return f.format == machine::SampleFormat::Signed16 ? 2 : 1; }
uint32_t frame_bytes(const machine::AudioFormat& f) { return f.channels * sample_bytes(f); }

void put16(std::vector<uint8_t>& out, uint32_t v) {
    // RIFF numbers are little-endian, so the low byte goes first whatever the host's order; the
    // casts drop the higher bits.
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void put_tag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// One sample as a signed 16-bit value, and back.
int decode(const uint8_t* p, machine::SampleFormat format) {
    // The int16_t cast brings the sign back: bytes FF FF make 65535, which becomes -1.
    if (format == machine::SampleFormat::Signed16) return static_cast<int16_t>(p[0] | p[1] << 8);
    // Unsigned sound rests at 128, so 0x80 gives 0, 0x00 gives -32768 and 0xFF gives 32512.
    return (p[0] - 128) * 256;
}
void encode(std::vector<uint8_t>& out, int sample, machine::SampleFormat format) {
    if (format == machine::SampleFormat::Signed16) {
        put16(out, static_cast<uint16_t>(static_cast<int16_t>(sample)));
    } else {
        // Keeps the high byte and moves zero back to 128: -32768 gives 0, 0 gives 128, 32767 gives
        // 255.
        out.push_back(static_cast<uint8_t>((sample >> 8) + 128));
    }
}

// Whether every sample of the frames is the format's zero level.
bool silent(const uint8_t* data, size_t bytes, machine::SampleFormat format) {
    // A signed 16-bit zero is two 0x00 bytes, so one byte value per format is enough and frame
    // boundaries do not matter.
    const uint8_t zero = format == machine::SampleFormat::Unsigned8 ? 0x80 : 0x00;
    for (size_t i = 0; i < bytes; ++i)
        if (data[i] != zero) return false;
    return true;
}

}  // namespace

SoundFormat sound_format_of(const std::string& path) {
    std::string end = path.size() >= 5 ? path.substr(path.size() - 5) : "";
    for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return end == ".flac" ? SoundFormat::Flac : SoundFormat::Wav;
}

const char* sound_format_name(SoundFormat format) { return format == SoundFormat::Flac ? "FLAC" : "WAV"; }

std::vector<uint8_t> WavWriter::header(const machine::AudioFormat& format, uint32_t data_bytes) {
    std::vector<uint8_t> h;
    h.reserve(HeaderBytes);
    put_tag(h, "RIFF");
    // The RIFF size leaves out its own tag and size field: 44 header bytes less 8, plus the data.
    // A pad byte is not counted here; close adds it.
    put32(h, 36 + data_bytes);
    put_tag(h, "WAVE");
    put_tag(h, "fmt ");
    put32(h, 16);
    put16(h, 1);  // PCM
    put16(h, format.channels);
    put32(h, format.rate_hz);
    put32(h, format.rate_hz * frame_bytes(format));
    put16(h, frame_bytes(format));
    put16(h, 8 * sample_bytes(format));
    put_tag(h, "data");
    put32(h, data_bytes);
    return h;
}

WavWriter::WavWriter(const std::string& path, std::unique_ptr<SoundEncoder> encoder)
    : WavWriter(std::fopen(path.c_str(), "wb"), std::move(encoder)) {
    if (!file_)
        throw OutputError(std::string("cannot write the ") + (encoder_ ? "sound" : "WAV") + " file " + path + ": " +
                          std::strerror(errno));
}

WavWriter::WavWriter(std::FILE* file, std::unique_ptr<SoundEncoder> encoder) : file_(file), encoder_(std::move(encoder)) {
    if (!file_) return;
    // The cards hand over a few kilobytes at a time: a buffer larger than the quarter
    // second between header updates lets each update write the data in one piece.
    buffer_.resize(WriteBufferBytes);
    // setvbuf must come before any other operation on the file, and the file uses buffer_ until it
    // is closed. The vector must therefore not be resized later; the destructor closes the file
    // before the members are destroyed.
    std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
}

WavWriter::~WavWriter() { close(); }

// The same format announced again changes nothing, so a split frame and the conversion's phase
// survive it. A new format drops the split frame, whose bytes belong to the old layout, and starts
// the phase afresh. The file's format is left alone.
void WavWriter::audio_format(const machine::AudioFormat& format) {
    if (have_incoming_ && incoming_ == format) return;
    incoming_ = format;
    have_incoming_ = true;
    phase_ = 0;
    partial_.clear();
}

// Callers clear errno before the calls that may fail, so an old reason is not reported. The first
// failure's words are kept, and they stay empty when errno was not set.
void WavWriter::fail() {
    if (!failed_ && errno != 0) error_ = std::strerror(errno);
    failed_ = true;
}

void WavWriter::start(const machine::AudioFormat& format) {
    file_format_ = format;
    started_ = true;
    // An encoder writes its own beginning, so neither the header below nor the later size updates
    // apply to it.
    if (encoder_) {
        errno = 0;
        if (!encoder_->start(file_, format)) fail();
        return;
    }
    seekable_ = ::lseek(::fileno(file_), 0, SEEK_CUR) >= 0;
    auto h = header(format, 0);
    // Offsets 4 and 40 hold the RIFF size and the data size in the layout that header() makes.
    if (!seekable_)
        for (int at : {4, 40})
            for (int i = 0; i < 4; ++i) h[at + i] = static_cast<uint8_t>(UnknownSize >> (8 * i));
    errno = 0;
    if (std::fwrite(h.data(), 1, h.size(), file_) != h.size() || std::fflush(file_) != 0) fail();
}

void WavWriter::write_lead() {
    const uint32_t out_frame = frame_bytes(file_format_);
    const uint8_t zero = file_format_.format == machine::SampleFormat::Unsigned8 ? 0x80 : 0x00;
    uint64_t frames = 0;
    // A 64-bit count times a 32-bit rate can pass 64 bits, hence the wider type.
    unsigned __int128 phase = 0;  // file frames owed, in units of 1 / (incoming rate)
    for (const auto& [format, count] : lead_) {
        if (format.rate_hz == file_format_.rate_hz || format.rate_hz == 0) {
            frames += count;
            continue;
        }
        // With 1001 frames at 44,100 Hz and a file at 22,050 Hz, the product 22,072,050 gives 500
        // frames and leaves 22,050, half a frame, in phase.
        phase += static_cast<unsigned __int128>(count) * file_format_.rate_hz;
        frames += static_cast<uint64_t>(phase / format.rate_hz);
        phase %= format.rate_hz;
    }
    lead_.clear();
    std::vector<uint8_t> chunk(size_t{4096} * out_frame, zero);
    // Long silence goes out in pieces from one small block: 10,000 frames as 4096, 4096 and 1808.
    while (frames > 0 && !failed_) {
        const uint64_t n = std::min<uint64_t>(frames, 4096);
        write_data(chunk.data(), static_cast<size_t>(n * out_frame));
        frames -= n;
    }
}

void WavWriter::audio_frames(const uint8_t* data, size_t bytes, machine::Ticks) {
    if (!file_ || failed_ || !have_incoming_ || bytes == 0) return;
    if (!started_) {
        // Only whole frames can be counted, so a block that ends inside a frame starts the file
        // even when it is silent.
        if (partial_.empty() && bytes % frame_bytes(incoming_) == 0 && silent(data, bytes, incoming_.format)) {
            // Blocks of one format in a row share an entry, so the list grows with format changes
            // and not with the length of the silence.
            if (!lead_.empty() && lead_.back().first == incoming_)
                lead_.back().second += bytes / frame_bytes(incoming_);
            else
                lead_.emplace_back(incoming_, bytes / frame_bytes(incoming_));
            return;
        }
        start(incoming_);
        write_lead();
    }
    // Equal formats need no frame boundaries: a frame split across two calls joins up again in the
    // file.
    if (incoming_ == file_format_)
        write_data(data, bytes);
    else
        convert_and_write(data, bytes);
    // A quarter second of sound since the last update: bring the header up to date.
    const uint64_t quarter_second = uint64_t{file_format_.rate_hz} * frame_bytes(file_format_) / 4;
    // At 44,100 Hz in 16-bit stereo this is every 44,100 bytes.
    if (data_bytes_ - bytes_at_last_patch_ >= quarter_second) patch_sizes();
}

void WavWriter::write_data(const uint8_t* data, size_t bytes) {
    // Sound past the limit is cut off without counting as a failure. data_bytes_ thus never passes
    // MaxDataBytes, which keeps this subtraction from wrapping and the 32-bit casts of the sizes
    // exact.
    if (data_bytes_ + bytes > MaxDataBytes) bytes = static_cast<size_t>(MaxDataBytes - data_bytes_);
    if (bytes == 0) return;
    errno = 0;
    if (encoder_) {
        if (!encoder_->write(data, bytes)) fail();
        data_bytes_ += bytes;
        return;
    }
    if (std::fwrite(data, 1, bytes, file_) != bytes) {
        fail();
        return;
    }
    data_bytes_ += bytes;
}

void WavWriter::convert_and_write(const uint8_t* data, size_t bytes) {
    const uint32_t in_frame = frame_bytes(incoming_);
    const uint32_t in_sample = sample_bytes(incoming_);
    scratch_.clear();
    auto convert_frame = [&](const uint8_t* frame) {
        int left = decode(frame, incoming_.format);
        int right = incoming_.channels == 2 ? decode(frame + in_sample, incoming_.format) : left;
        if (file_format_.channels == 1) left = (left + right) / 2;
        phase_ += file_format_.rate_hz;
        // A frame is written once for each whole incoming rate in phase_. From 22,050 to 44,100 Hz
        // each frame adds 44,100 and is written twice; the other way round, only every second
        // frame is written.
        while (phase_ >= incoming_.rate_hz) {
            phase_ -= incoming_.rate_hz;
            encode(scratch_, left, file_format_.format);
            if (file_format_.channels == 2) encode(scratch_, right, file_format_.format);
        }
    };
    size_t at = 0;
    // A frame begun in an earlier call is completed first. If this block is too short for that,
    // its bytes are kept and nothing is written yet.
    if (!partial_.empty()) {
        while (partial_.size() < in_frame && at < bytes) partial_.push_back(data[at++]);
        if (partial_.size() < in_frame) return;
        convert_frame(partial_.data());
        partial_.clear();
    }
    for (; at + in_frame <= bytes; at += in_frame) convert_frame(data + at);
    partial_.assign(data + at, data + bytes);
    write_data(scratch_.data(), scratch_.size());
}

void WavWriter::patch_sizes() {
    if (!file_ || !started_ || failed_ || encoder_ || !seekable_) return;
    errno = 0;
    const auto h = header(file_format_, static_cast<uint32_t>(data_bytes_));
    const long end = static_cast<long>(HeaderBytes + data_bytes_);
    // The position must return to the end of the data, or the next sound would overwrite what
    // follows the header. The flush then hands the header and the data to the system.
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h.data(), 1, h.size(), file_) != h.size() ||
        std::fseek(file_, end, SEEK_SET) != 0 || std::fflush(file_) != 0)
        fail();
    bytes_at_last_patch_ = data_bytes_;
}

// Can be called again: without a file it only repeats the result.
bool WavWriter::close() {
    if (!file_) return !failed_;
    // A run without sound still leaves a valid file: its silence, or none.
    if (!started_ && !failed_) {
        // With no sound at all, the format is the first silent one, else the last announced, else
        // a plain default.
        start(!lead_.empty() ? lead_.front().first
                             : have_incoming_ ? incoming_ : machine::AudioFormat{44100, 1, machine::SampleFormat::Unsigned8});
        write_lead();
    }
    errno = 0;
    if (encoder_) {
        if (started_ && !failed_ && !encoder_->finish()) fail();
    } else if (started_ && !failed_) {
        if (data_bytes_ & 1) {
            // RIFF chunks are padded to an even length; the pad is not part of the data.
            const uint8_t pad = 0;
            if (std::fwrite(&pad, 1, 1, file_) != 1) fail();
        }
        if (!failed_ && seekable_) {
            auto h = header(file_format_, static_cast<uint32_t>(data_bytes_));
            // The RIFF size includes the pad while the data size does not: 3 bytes of data give 40
            // and 3.
            const uint32_t riff = static_cast<uint32_t>(36 + data_bytes_ + (data_bytes_ & 1));
            for (int i = 0; i < 4; ++i) h[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
            if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h.data(), 1, h.size(), file_) != h.size())
                fail();
        }
    }
    // fclose writes out what is still buffered, so a full disk may show only here. The file is
    // gone even when it fails, so file_ is cleared either way.
    if (std::fclose(file_) != 0) fail();
    file_ = nullptr;
    return !failed_;
}

}  // namespace frontend
