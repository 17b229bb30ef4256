#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "player/xm_loader.h"

namespace frontend {

struct XmInfoOptions {
    bool patterns = false;           // the header fields, every pattern row by row, every instrument
    uint32_t ultrasound_kb = 1024;   // the card memory the UltraSound verdict is given for
};

// `kadmo xm-info FILE`: a summary of what the player makes of a module (title, channels,
// orders, patterns, instruments, sample bytes, speed, the play time, the effects used
// and which of them the player ignores) and the player's verdict: whether ZOT_init loads
// it, or its status and why not, decided by the loader's own checks. Returns 0 when the
// module loads, 1 when the player refuses it, 2 when the file cannot be read.
int run_xm_info(const std::string& path, std::ostream& out, std::ostream& err, const XmInfoOptions& options = {});

// The same for a module already in memory (no "cannot read" case).
int describe_xm(const std::vector<uint8_t>& file, std::ostream& out, const XmInfoOptions& options = {});

// What ZOT_init decides about a module's file, for the show's and `play`'s host request
// and, when not 0, an UltraSound with this much memory.
zot::xm::ModuleCheck player_check(const std::vector<uint8_t>& file, uint32_t ultrasound_card_bytes);
// Why the player refuses a module, in words, with where a short file ends.
std::string explain_refusal(const std::vector<uint8_t>& file, uint32_t ultrasound_card_bytes);

// Whether a module that loads has a song of one order position whose pass plays one row
// (a one-row pattern, or a pattern break on its first row): its position never changes,
// so no host can see it end or wrap.
bool song_never_leaves_its_first_row(const std::vector<uint8_t>& file);

// What a ZOT_init status means, in words.
const char* zot_status_text(uint16_t status);

}  // namespace frontend
