// The tools' RLZ decoder and PNG writer behind `kadmo rlz decode`.
#include <string>
#include <vector>

#include "tools/rlz_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    tools::RlzDecoded decoded;
    std::string error;
    if (tools::rlz_decode(file, decoded, error, 1u << 20) && decoded.data.size() >= tools::PictureRecordSize) {
        std::vector<uint8_t> record(decoded.data.begin(), decoded.data.begin() + tools::PictureRecordSize);
        tools::record_to_png(record, "/dev/null", error);
    }
    return 0;
}
