// The program built freestanding and linked with the recording stub platform: it runs
// with no machine behind it, and what it asked of the platform is in the record.
#include <gtest/gtest.h>

#include <vector>

#include "platform/platform.h"
#include "player/zot.h"

namespace {

using platform::stub::Call;

std::vector<platform::stub::Record> recorded() {
    const platform::stub::Record* r = platform::stub::records();
    return std::vector<platform::stub::Record>(r, r + platform::stub::record_count());
}

// ZOT_init on a platform where no file opens: the setup dialog takes Enter for every
// question, the processor is in real mode, the flat switch is made and undone with the
// interrupts held off, and the missing module ends the start with its status.
TEST(FreestandingProgram, ZotInitRunsOnTheStubPlatformUpToTheMissingModule) {
    platform::stub::reset();
    uint32_t host_area = 0;
    EXPECT_EQ(zot::ZOT_init("NOSUCH.XM", 3000, host_area), zot::StatusCannotOpen);
    const std::vector<platform::stub::Record> calls = recorded();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(platform::stub::dropped(), 0u);

    // The calls that matter, in their order.
    struct Expected {
        Call call;
        uint32_t first;
        uint32_t second;
    };
    const Expected expected[] = {
        {Call::BiosWaitKey, 0, 0},
        {Call::ReadMsw, 0, 0},
        {Call::LoadGdtr, 0x1000, 0x0010},
        {Call::SaveFlagsAndDisable, 0, 0},
        {Call::WriteCr0, platform::Cr0ProtectionEnable, 0},
        {Call::LoadSegment, static_cast<uint32_t>(platform::Segment::ES), 8},
        {Call::LoadSegment, static_cast<uint32_t>(platform::Segment::FS), 8},
        {Call::LoadSegment, static_cast<uint32_t>(platform::Segment::GS), 8},
        {Call::WriteCr0, 0, 0},
        {Call::RestoreFlags, 1, 0},
        {Call::DosOpen, 9, 0},
    };
    size_t at = 0;
    for (const Expected& e : expected) {
        while (at < calls.size() &&
               !(calls[at].call == e.call && calls[at].first == e.first && calls[at].second == e.second))
            ++at;
        ASSERT_LT(at, calls.size()) << "call " << static_cast<int>(e.call) << " (" << e.first << ", " << e.second
                                    << ") not found in order";
        ++at;
    }
    EXPECT_EQ(calls.back().call, Call::DosOpen);  // nothing after the refusal
    for (const platform::stub::Record& r : calls) EXPECT_NE(r.call, Call::Halt);
}

}  // namespace
