// `kadmo xm-info FILE`: a summary of what the player makes of a module (title, channels,
// orders, patterns, instruments, sample bytes, speed, the play time, the effects used
// and which of them the player ignores) and the player's verdict: whether ZOT_init loads
// it, or its status and why not, decided by the loader's own checks
// (frontend/verdict/).
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "frontend/verdict/module_check.h"

namespace frontend {

struct XmInfoOptions {
    bool patterns = false;           // the header fields, every pattern row by row, every instrument
    uint32_t ultrasound_kb = VerdictUltrasoundKb;  // the card memory the UltraSound verdict is given for
};

// Returns 0 when the module loads, 1 when the player refuses it, 2 when the file cannot
// be read.
int run_xm_info(const std::string& path, std::ostream& out, std::ostream& err, const XmInfoOptions& options = {});

// The same for a module already in memory (no "cannot read" case).
// `file_size`: the file's own size, where `file` holds only the module's part of it.
int describe_xm(const std::vector<uint8_t>& file, std::ostream& out, const XmInfoOptions& options = {},
                std::optional<uint64_t> file_size = std::nullopt);

}  // namespace frontend
