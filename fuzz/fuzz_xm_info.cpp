// `kadmo xm-info` on an arbitrary file.
#include <sstream>

#include "frontend/commands/xm_info.h"
#include "fuzz/fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = fuzz::scratch_folder() / "info.xm";
    // The command takes a path, so each input goes through one scratch file, which is cut and
    // rewritten every time.
    fuzz::write_file(path, data, size);
    std::ostringstream out, err;
    frontend::run_xm_info(path.string(), out, err);
    return 0;
}
