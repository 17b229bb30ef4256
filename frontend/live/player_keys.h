// The keys of `kadmo play` while a song plays, the same in the terminal, the window and
// the page (openmpt123's): space pauses and goes on, n and m go to the previous and the
// next file, h, j, k and l seek 10 s and 1 s back and forward, q ends the list. Every
// other key goes to the program (Esc ends its song; the next file follows), and so does
// every key while its setup dialog runs, but q.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frontend/runner/runner.h"

namespace frontend {

struct PlayerKey {
    char key;                  // as typed: ' ' for space
    ListRequest::Kind action;  // Pause for space
    int seek_seconds;          // for Seek
    const char* meaning;       // for --help
};

// Every player key, in the order --help lists them.
const std::vector<PlayerKey>& player_keys();

// The player key typed as `c` (lower or upper case); none for any other.
const PlayerKey* player_key(char c);

// The keys as `kadmo play --help` lists them; `where`: the front ends that take them.
std::string player_keys_help(const std::string& where = "in the terminal and the window");

// What typed bytes ask of the player, in their order, and the bytes left for the program
// (escape sequences whole). While the song does not play (its dialog runs), only q is the
// player's.
struct TypedPlayerKeys {
    std::vector<const PlayerKey*> keys;
    std::string rest;
};
TypedPlayerKeys take_player_keys(const std::string& typed, bool song_plays);

// Whether `typed` holds a lone Esc (not the start of a cursor key's sequence).
bool holds_lone_esc(const std::string& typed);

}  // namespace frontend
