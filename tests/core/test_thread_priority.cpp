#include "core/thread_priority.h"

#include "as_nobody.h"

#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace velkor;

TEST(ThreadPriority, TableKeepsTheFiveLevelsInButtonOrder) {
    EXPECT_EQ(PriorityLevels, (std::array<std::uint16_t, 5>{0x40, 0x4000, 0x20, 0x80, 0x100}));
}

// Runs the checks on a thread of their own, so the test program's threads keep their priority.
template <typename F> void onOwnThread(F f) {
    std::thread(f).join();
}

TEST(ThreadPriority, EveryLevelCanBeSetAndReadBackWhenPrivileged) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "raising a priority needs privilege";
    onOwnThread([] {
        const pid_t tid = ::gettid();
        for (auto tag : {PriorityTag::Idle, PriorityTag::High, PriorityTag::RealTime,
                         PriorityTag::BelowNormal, PriorityTag::Normal}) {
            EXPECT_EQ(applyThreadPriority(tid, tag), std::nullopt) << int(tag);
            EXPECT_EQ(threadPriority(tid), tag) << int(tag);
            EXPECT_EQ(threadIoPriority(tid), ioPriorityOf(tag)) << int(tag);
        }
    });
}

TEST(ThreadPriority, ARefusalGivesTheReasonAndChangesNothing) {
    // As an ordinary user, who may lower a priority but not raise it.
    const int result = velkor::testing::runAsNobody([] {
        const pid_t tid = ::gettid();
        if (applyThreadPriority(tid, PriorityTag::BelowNormal))
            return 11;
        if (threadIoPriority(tid) != ioPriorityOf(PriorityTag::BelowNormal))
            return 14;
        for (auto tag : {PriorityTag::High, PriorityTag::RealTime, PriorityTag::Normal}) {
            const auto refusal = applyThreadPriority(tid, tag);
            if (!refusal || refusal->empty())
                return 12;
            if (threadPriority(tid) != PriorityTag::BelowNormal ||
                threadIoPriority(tid) != ioPriorityOf(PriorityTag::BelowNormal))
                return 13;
        }
        return 0;
    });
    ASSERT_NE(result, velkor::testing::NobodyUnarranged) << "cannot become user nobody";
    EXPECT_EQ(result, 0)
        << "11: lowering refused, 12: a raise not refused or without a reason, 13: a refused "
           "raise changed the level, 14: the disk priority did not follow";
}

TEST(ThreadPriority, UnknownThreadIsRefusedWithTheSystemsReason) {
    EXPECT_NE(applyThreadPriority(0x7ffffff0, PriorityTag::Normal), std::nullopt);
}
