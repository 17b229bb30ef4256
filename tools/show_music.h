// The default show's music, composed by the program: an original piece in A minor with
// drums, bass, chords, pad, lead and an echo voice, on synthesized 8-bit instruments. It
// uses every effect and volume-column command the player supports, runs 31 order
// positions (the show ends when it reaches position 29) and lasts about three and a half
// minutes. Deterministic: the same bytes on every run.
#pragma once

#include "tools/xm_writer.h"

namespace tools {

XmModule compose_show_music();

}  // namespace tools
