// KADMO.EXE runs the show.
#include "host/host.h"
#include "platform/dos/dos_runtime.h"

namespace dos {

int program_main(const uint8_t*) {
    zot::host_main();
    return 0;
}

}  // namespace dos
