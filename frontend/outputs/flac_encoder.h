// The sound as FLAC, through libFLAC: the card's own samples kept exactly (8-bit
// samples as 8-bit FLAC, 16-bit as 16-bit, mono or stereo, at the card's rate).
//
// The frames go out as they are encoded, so a run that is cut short leaves a stream that
// decoders read to its end; when the writer closes, the stream's header gets its length
// and its MD5 sum (where the file can go back to it: a pipe keeps the header written
// first, which says the length is unknown).
#pragma once

#include <memory>

#include "frontend/outputs/wav_writer.h"

namespace frontend {

// An encoder for WavWriter (throws OutputError when libFLAC cannot be set up).
std::unique_ptr<SoundEncoder> make_flac_encoder();

}  // namespace frontend
