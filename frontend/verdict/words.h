// The words every command and the page say about a module and the player's start: what
// a ZOT_init status means, why the loader refuses a module (with where, and where a
// short file ends), and the "Loads: ..." verdict of `kadmo xm-info`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "player/xm_format.h"

namespace frontend {

// What a ZOT_init status means, in words.
const char* zot_status_text(uint16_t status);
// Whether `reason` begins with what the status means ("an instrument has 2 or more
// samples (instrument 9)" for status 9): the status's meaning is then said by the reason.
bool begins_with_status_text(uint16_t status, const std::string& reason);

// The loader's reason for a verdict ("more than 32 channels").
const char* verdict_text(zot::xm::Verdict verdict);

// Where the check found it: " (pattern 3)", " (instrument 2)", " (812 bytes)"; empty when
// the verdict names no place.
std::string where_text(const zot::xm::ModuleCheck& check);

// Where a short file ends: "the file ends at byte 500, inside pattern 0's data (...)";
// empty when the file is whole.
std::string cut_text(const zot::xm::Cut& cut, size_t file_size);

// Why the player refuses a module: the reason, where, and where a short file ends.
std::string refusal_text(const zot::xm::ModuleCheck& check, size_t file_size);

// One check's verdict: "yes (status 0)" or "no, status 12 (...): <why>", with where a
// short file ends.
std::string loads_text(const zot::xm::ModuleCheck& check, size_t file_size);

// A count as every command writes it: with thousands separators ("962,560").
std::string number_text(uint64_t value);

// How the whole-millisecond tick changes a BPM's tempo as a listener hears it: empty when
// its tick is whole ("plays 4.8 % fast (ticks of 17 ms for 17.86)").
std::string tempo_heard_text(uint16_t bpm);

// A port in hexadecimal digits, as the dialog and the options write it ("240"; the
// texts add the "h" where they say it).
std::string hex_port(uint16_t port);

}  // namespace frontend
