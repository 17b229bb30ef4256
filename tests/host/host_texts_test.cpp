/*
 * Pins the host's fixed texts byte for byte, along with the module's file name and the memory
 * request. The texts end in '$', where DOS stops printing, so the tests also check where that
 * character stands.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/host.h"
#include "player/zot.h"

namespace zot {
namespace {

std::string bytes(const char* text, size_t count) { return std::string(text, count); }

TEST(HostTexts, TitleBoxByteForByte) {
    const unsigned char expected[] = {
        0x0A, 0x0D, 'K', 'a', 'd', 'm', 'o', ' ', 'B', 'e', 'l', 't', ' ', '!',
        0x0A, 0x0D, ' ', ' ', ' ', ' ', 'b', 'y',
        0x0A, 0x0D, ' ', ' ', ' ', 'Q', 'u', 'i', 'b', '!', ' ',
        0x0A, 0x0D, 0xDA, 0xC4, 0xC4, 0xC4, '-', '-', 0xF9, 0xFA,
        0x0A, 0x0D, 0xB3, ' ', '1', '.', ' ', '3', '2', '0', 'x', '2', '0', '0', ' ', '/', ' ', '4', ' ',
        'c', 'o', 'l', 'o', 'r',
        0x0A, 0x0D, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xC4, 0xC4, 0xC4, '-', '-', 0xF9, 0xFA,
        0x0A, 0x0D, '$'};
    // Guards the literal 84 below, which would read past the table if it were shorter.
    static_assert(sizeof expected == 84);
    EXPECT_EQ(bytes(TitleBox, sizeof TitleBox - 1), bytes(reinterpret_cast<const char*>(expected), 84));
}

TEST(HostTexts, TitleTopIsTheBoxsFirst32BytesThenDollar) {
    // The box's first three lines take 14 + 8 + 10 = 32 bytes; the cut falls just before the space
    // after "Quib!".
    EXPECT_EQ(bytes(TitleTop, sizeof TitleTop - 1), bytes(TitleBox, 32) + "$");
    EXPECT_EQ(bytes(TitleTop, 32), "\n\rKadmo Belt !\n\r    by\n\r   Quib!");
}

TEST(HostTexts, FatalMessageByteForByte) {
    // The literals are split because a hex escape takes in every hex digit after it: "\x0DFATAL"
    // would swallow the F and A.
    EXPECT_EQ(bytes(FatalMessage, sizeof FatalMessage - 1),
              std::string("\x0A\x0A\x0D") + "FATAL: Program aborted, please check the README.TXT for more details !" +
                  "\x0A\x0D" + "$");
    // Exactly one '$': DOS prints up to the first.
    EXPECT_EQ(std::strchr(FatalMessage, '$'), FatalMessage + sizeof FatalMessage - 2);
}

TEST(HostTexts, ModuleNameAndRequest) {
    EXPECT_STREQ(ModuleFileName, "szia_any.uuu");
    EXPECT_EQ(HostRequestKb, 3000u);
}

}  // namespace
}  // namespace zot
