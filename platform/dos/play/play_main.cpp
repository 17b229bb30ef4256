// KADMOPLY.EXE plays one module with `kadmo play`'s host: KADMOPLY FILE.XM [/K:keys]. The
// first word of the command line that is not an option names the module; the song is
// played once, or until Esc.
#include "platform/dos/dos_runtime.h"
#include "platform/platform.h"
#include "playhost/play_host.h"

namespace dos {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

char module_name[zot::PlayHostNameSize];

}  // namespace

int program_main(const uint8_t* command_tail) {
    uint8_t length = command_tail[0];
    if (length > 126) length = 126;
    const char* text = reinterpret_cast<const char*>(command_tail + 1);
    uint8_t at = 0;
    while (at < length && text[at] != '\r') {
        while (at < length && is_blank(text[at])) ++at;
        uint8_t end = at;
        while (end < length && !is_blank(text[end]) && text[end] != '\r') ++end;
        if (end > at && text[at] != '/' && uint32_t(end - at) < zot::PlayHostNameSize) {
            for (uint8_t i = at; i < end; ++i) module_name[i - at] = text[i];
            module_name[end - at] = 0;
            zot::play_host_main(module_name, 0, 1);  // ends through DOS
        }
        at = end;
    }
    platform::dos_print_string("KADMOPLY FILE.XM [/K:keys]: plays the module once, or until Esc\r\n$");
    return 1;
}

}  // namespace dos
