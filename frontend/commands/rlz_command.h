// `kadmo rlz ...`: the RLZ picture tool.
//
//   kadmo rlz encode IN OUT.rlz [--variant 1|2] [--marker N]
//       IN is a 320x200 PNG (a palette PNG keeps its palette; any other is reduced to
//       256 colours) or, when it is not a PNG, raw bytes that are packed as they are.
//       Variant 2 (the default) picks the marker that packs best unless --marker gives
//       one (0-255, decimal or 0x hex); --marker is refused with variant 1.
//   kadmo rlz decode IN.rlz OUT
//       OUT ending in ".png": the picture record as a 320x200 palette PNG; anything
//       else: the unpacked bytes as they are.
//   kadmo rlz info IN.rlz
//       Header fields, packed and unpacked sizes, and whether the data ends early.
//
// Every function returns the process exit code: 0 done, 1 the input cannot be read or
// converted or the output cannot be written, 2 a usage error. Messages go to `err`,
// results to `out`.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace frontend {

int rlz_encode_command(const std::string& input, const std::string& output, int variant,
                       std::optional<int> marker, std::ostream& out, std::ostream& err);
int rlz_decode_command(const std::string& input, const std::string& output, std::ostream& out,
                       std::ostream& err);
int rlz_info_command(const std::string& input, std::ostream& out, std::ostream& err);

// The whole argument list after "rlz" (e.g. {"encode", "a.png", "a.rlz", "--variant", "1"}).
int run_rlz_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Parses a byte value given as decimal or 0x hex; nothing when it is not 0-255.
std::optional<int> parse_byte_value(const std::string& text);

}  // namespace frontend
