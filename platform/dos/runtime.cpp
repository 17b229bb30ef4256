// What a hosted compiler takes from its libraries and this build has no library for:
// the memory block routines gcc calls for copies and clears of large objects, and the
// 64-bit division of its i386 code. All data lies in the one data segment (DS = ES),
// so the string instructions serve the block routines.
#include <stddef.h>
#include <stdint.h>

extern "C" {

void* memcpy(void* destination, const void* source, size_t count) {
    void* d = destination;
    asm volatile("rep movsb" : "+D"(d), "+S"(source), "+c"(count) : : "memory");
    return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
    if (destination <= source || static_cast<const uint8_t*>(source) + count <= destination)
        return memcpy(destination, source, count);
    // Overlapping with the destination above: copy from the last byte down.
    void* d = static_cast<uint8_t*>(destination) + count - 1;
    const void* s = static_cast<const uint8_t*>(source) + count - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
    return destination;
}

void* memset(void* destination, int value, size_t count) {
    void* d = destination;
    asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
    return destination;
}

int memcmp(const void* a, const void* b, size_t count) {
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < count; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

// Unsigned 64-bit division with remainder. One divl when the quotient fits 32 bits and
// the divisor does too; otherwise shift and subtract. A zero divisor gives an all-ones
// quotient and the dividend as remainder instead of a processor fault.
uint64_t __udivmoddi4(uint64_t dividend, uint64_t divisor, uint64_t* remainder) {
    const uint32_t high = static_cast<uint32_t>(dividend >> 32);
    if (divisor == 0) {
        if (remainder) *remainder = dividend;
        return ~uint64_t{0};
    }
    if ((divisor >> 32) == 0 && high < static_cast<uint32_t>(divisor)) {
        uint32_t quotient = 0;
        uint32_t rest = 0;
        asm("divl %4" : "=a"(quotient), "=d"(rest) : "a"(static_cast<uint32_t>(dividend)), "d"(high),
            "rm"(static_cast<uint32_t>(divisor)));
        if (remainder) *remainder = rest;
        return quotient;
    }
    uint64_t quotient = 0;
    uint64_t rest = 0;
    for (int bit = 63; bit >= 0; --bit) {
        rest = rest << 1 | ((dividend >> bit) & 1u);
        if (rest >= divisor) {
            rest -= divisor;
            quotient |= uint64_t{1} << bit;
        }
    }
    if (remainder) *remainder = rest;
    return quotient;
}

uint64_t __udivdi3(uint64_t dividend, uint64_t divisor) { return __udivmoddi4(dividend, divisor, nullptr); }

uint64_t __umoddi3(uint64_t dividend, uint64_t divisor) {
    uint64_t rest = 0;
    __udivmoddi4(dividend, divisor, &rest);
    return rest;
}

static uint64_t magnitude(int64_t value) {
    return value < 0 ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
}

// Signed: the quotient rounds towards zero; the remainder takes the dividend's sign.
int64_t __divdi3(int64_t dividend, int64_t divisor) {
    const uint64_t q = __udivmoddi4(magnitude(dividend), magnitude(divisor), nullptr);
    return static_cast<int64_t>((dividend < 0) != (divisor < 0) ? ~q + 1 : q);
}

int64_t __moddi3(int64_t dividend, int64_t divisor) {
    uint64_t rest = 0;
    __udivmoddi4(magnitude(dividend), magnitude(divisor), &rest);
    return static_cast<int64_t>(dividend < 0 ? ~rest + 1 : rest);
}

}  // extern "C"
