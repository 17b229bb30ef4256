#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace frontend {

// `kadmo xm-info FILE`: prints what the player makes of a module (header fields, orders,
// patterns row by row as the player stores their cells, instruments with their sample
// parameters, the effects used and which of them the player ignores) and whether it
// loads, with the status and the reason when it does not. Returns 0 when the module
// loads, 1 when the player refuses it, 2 when the file cannot be read.
int run_xm_info(const std::string& path, std::ostream& out, std::ostream& err);

// The same for a module already in memory (no "cannot read" case).
int describe_xm(const std::vector<uint8_t>& file, std::ostream& out);

// What a ZOT_init status means, in words.
const char* zot_status_text(uint16_t status);

}  // namespace frontend
