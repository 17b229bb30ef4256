// The freestanding program linked with no library at all (only the compiler's own
// runtime): a heap allocation, an exception, a guarded static or any library function
// left in the program is an undefined symbol here, and the build stops. Built, never run.
#include <stddef.h>
#include <stdint.h>

#include "player/zot.h"

extern "C" {

// The four functions a freestanding C++ environment must supply to the compiler.
void* memcpy(void* to, const void* from, size_t n) {
    auto* t = static_cast<unsigned char*>(to);
    const auto* f = static_cast<const unsigned char*>(from);
    for (size_t i = 0; i < n; ++i) t[i] = f[i];
    return to;
}
void* memmove(void* to, const void* from, size_t n) {
    auto* t = static_cast<unsigned char*>(to);
    const auto* f = static_cast<const unsigned char*>(from);
    if (t < f)
        for (size_t i = 0; i < n; ++i) t[i] = f[i];
    else
        for (size_t i = n; i > 0; --i) t[i - 1] = f[i - 1];
    return to;
}
void* memset(void* to, int value, size_t n) {
    auto* t = static_cast<unsigned char*>(to);
    for (size_t i = 0; i < n; ++i) t[i] = static_cast<unsigned char>(value);
    return to;
}
int memcmp(const void* a, const void* b, size_t n) {
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

[[noreturn]] void kadmo_link_probe_entry() {
    uint32_t host_area = 0;
    zot::ZOT_init("SHOW.XM", 0, host_area);
    for (;;) {
    }
}

}  // extern "C"
