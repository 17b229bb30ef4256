/*
 * Keeps the player's keys in one table, which the lookup, the help text and the splitting of typed
 * bytes all read, so that an entry added there reaches each of them. Typed bytes are walked in
 * order and escape sequences are stepped over whole, so that a letter inside one is not taken for
 * a player key.
 */
#include "frontend/live/player_keys.h"

namespace frontend {

const std::vector<PlayerKey>& player_keys() {
    using Kind = ListRequest::Kind;
    static const std::vector<PlayerKey> keys = {
        {' ', Kind::Pause, 0, "pause and go on"},
        {'n', Kind::Previous, 0, "the previous file"},
        {'m', Kind::Next, 0, "the next file"},
        {'h', Kind::Seek, -10, "10 s back"},
        {'j', Kind::Seek, -1, "1 s back"},
        {'k', Kind::Seek, 1, "1 s forward"},
        {'l', Kind::Seek, 10, "10 s forward"},
        {'q', Kind::Quit, 0, "end the list"},
    };
    return keys;
}

const PlayerKey* player_key(char c) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const PlayerKey& k : player_keys())
        if (k.key == c) return &k;
    return nullptr;
}

std::string player_keys_help(const std::string& where) {
    std::string text = "Keys while a song plays (" + where + "):";
    for (const PlayerKey& k : player_keys())
        text += std::string(" ") + (k.key == ' ' ? "space" : std::string(1, k.key)) + " " + k.meaning + ";";
    return text + " Esc goes to the program, which ends the song (the next file follows); while the setup dialog "
                  "runs, every key but q goes to it.";
}

namespace {

// The length of the escape sequence at typed[i] (a cursor or function key), 0 for a lone Esc.
size_t sequence_length(const std::string& typed, size_t i) {
    if (i + 1 >= typed.size() || (typed[i + 1] != '[' && typed[i + 1] != 'O')) return 0;
    size_t end = i + 2;
    while (end < typed.size() && !(typed[end] >= 0x40 && typed[end] <= 0x7E)) ++end;
    // ESC [ A gives 3 and ESC [ 1 5 ~ gives 5. A sequence cut off by the end of the input gives
    // what is there, so ESC [ alone gives 2.
    return std::min(end + 1, typed.size()) - i;
}

}  // namespace

TypedPlayerKeys take_player_keys(const std::string& typed, bool song_plays) {
    TypedPlayerKeys result;
    for (size_t i = 0; i < typed.size(); ++i) {
        if (typed[i] == '\x1b') {
            const size_t length = sequence_length(typed, i);
            result.rest += typed.substr(i, length ? length : 1);
            // The loop's own ++i steps over the last byte.
            if (length) i += length - 1;
            continue;
        }
        const PlayerKey* key = player_key(typed[i]);
        // A player key that does not apply now is kept for the program: during the dialog, n lands
        // in `rest`.
        if (key && (song_plays || key->action == ListRequest::Kind::Quit)) result.keys.push_back(key);
        else result.rest += typed[i];
    }
    return result;
}

bool holds_lone_esc(const std::string& typed) {
    for (size_t i = 0; i < typed.size(); ++i) {
        if (typed[i] != '\x1b') continue;
        const size_t length = sequence_length(typed, i);
        if (length == 0) return true;
        i += length - 1;
    }
    return false;
}

}  // namespace frontend
