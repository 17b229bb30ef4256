/*
 * Feeds PCM bytes to libFLAC and lets it write the stream through callbacks on the caller's file.
 * start() sets the format, write() turns bytes into whole frames of samples, and finish() flushes
 * the last block and reports whether the stream was written. write() and finish() return false
 * unless start() has succeeded. The FILE is used but not closed here, and must stay open until the
 * encoder has finished.
 */
#include "frontend/outputs/flac_encoder.h"

#include <FLAC/stream_encoder.h>

#include <cstdio>
#include <vector>

#include "frontend/outputs/output_error.h"

namespace frontend {

namespace {

// flac's own default: a good size for little time.
constexpr unsigned CompressionLevel = 5;

class FlacEncoder : public SoundEncoder {
public:
    FlacEncoder() : encoder_(FLAC__stream_encoder_new()) {
        if (!encoder_) throw OutputError("cannot set up the FLAC encoder");
    }
    ~FlacEncoder() override {
        // Reached when finish() was not called; the flush still runs the callbacks, so file_ must
        // be open even here.
        if (started_) FLAC__stream_encoder_finish(encoder_);
        FLAC__stream_encoder_delete(encoder_);
    }
    FlacEncoder(const FlacEncoder&) = delete;
    FlacEncoder& operator=(const FlacEncoder&) = delete;

    bool start(std::FILE* file, const machine::AudioFormat& format) override {
        file_ = file;
        eight_bit_ = format.format == machine::SampleFormat::Unsigned8;
        // The bytes of one sample for every channel: 16-bit stereo gives 2 * 2 = 4.
        frame_bytes_ = format.channels * (eight_bit_ ? 1u : 2u);
        channels_ = format.channels;
        FLAC__stream_encoder_set_channels(encoder_, format.channels);
        FLAC__stream_encoder_set_bits_per_sample(encoder_, eight_bit_ ? 8 : 16);
        FLAC__stream_encoder_set_sample_rate(encoder_, format.rate_hz);
        FLAC__stream_encoder_set_compression_level(encoder_, CompressionLevel);
        // The UltraSound's rates (617,400 / voices Hz) are mostly outside the subset's list
        // of rates a frame header can name in short; the stream names them in full.
        FLAC__stream_encoder_set_streamable_subset(encoder_, FLAC__format_sample_rate_is_subset(format.rate_hz));
        // Comes last because libFLAC takes settings only before initialisation, and because this
        // call already writes the stream's header through the callback, which needs file_.
        started_ = FLAC__stream_encoder_init_stream(encoder_, write, seek, tell, nullptr, this) ==
                   FLAC__STREAM_ENCODER_INIT_STATUS_OK;
        return started_;
    }

    bool write(const uint8_t* data, size_t bytes) override {
        if (!started_) return false;
        pending_.insert(pending_.end(), data, data + bytes);
        // Only whole frames are encoded: with 4-byte frames, 10 pending bytes give 2 frames, and
        // the other 2 bytes wait for the next call.
        const size_t frames = pending_.size() / frame_bytes_;
        samples_.resize(frames * channels_);
        const uint8_t* p = pending_.data();
        for (size_t i = 0; i < samples_.size(); ++i) {
            if (eight_bit_) {
                // Unsigned 8-bit samples have their silence at 128, while FLAC's are signed: 0
                // becomes -128, 128 becomes 0 and 255 becomes 127.
                samples_[i] = static_cast<FLAC__int32>(p[i]) - 128;
            } else {
                // Low byte first: 34h 12h is 1234h. The cast brings back the sign, so FFh FFh is
                // -1.
                samples_[i] = static_cast<int16_t>(p[2 * i] | p[2 * i + 1] << 8);
            }
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(frames * frame_bytes_));
        return frames == 0 ||
               FLAC__stream_encoder_process_interleaved(encoder_, samples_.data(), static_cast<unsigned>(frames));
    }

    bool finish() override {
        if (!started_) return false;
        // Cleared first, so that the destructor does not finish the stream a second time.
        started_ = false;
        // The flush can itself fail to write, so write_failed_ is looked at after it.
        return FLAC__stream_encoder_finish(encoder_) && !write_failed_;
    }

private:
    static FLAC__StreamEncoderWriteStatus write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                                uint32_t, uint32_t, void* self) {
        auto* e = static_cast<FlacEncoder*>(self);
        if (std::fwrite(buffer, 1, bytes, e->file_) != bytes) {
            e->write_failed_ = true;
            return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        }
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }
    static FLAC__StreamEncoderSeekStatus seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* self) {
        auto* e = static_cast<FlacEncoder*>(self);
        // A pipe cannot seek. Answering "unsupported" rather than "error" lets libFLAC leave the
        // header as it was without failing the stream.
        return fseeko(e->file_, static_cast<off_t>(offset), SEEK_SET) == 0 ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
                                                                            : FLAC__STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED;
    }
    static FLAC__StreamEncoderTellStatus tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* self) {
        auto* e = static_cast<FlacEncoder*>(self);
        const off_t at = ftello(e->file_);
        if (at < 0) return FLAC__STREAM_ENCODER_TELL_STATUS_UNSUPPORTED;
        *offset = static_cast<FLAC__uint64>(at);
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }

    FLAC__StreamEncoder* encoder_;
    std::FILE* file_ = nullptr;
    bool started_ = false;
    bool write_failed_ = false;
    bool eight_bit_ = false;
    unsigned channels_ = 1;
    unsigned frame_bytes_ = 1;
    std::vector<uint8_t> pending_;  // a frame split across writes
    std::vector<FLAC__int32> samples_;
};

}  // namespace

std::unique_ptr<SoundEncoder> make_flac_encoder() { return std::make_unique<FlacEncoder>(); }

}  // namespace frontend
