#include "core/thread_priority.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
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
    // In a child without the right to raise priorities, as an ordinary user is.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_NICE, &none);
        ::setrlimit(RLIMIT_RTPRIO, &none);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(10);
        const pid_t tid = ::gettid();
        if (applyThreadPriority(tid, PriorityTag::BelowNormal))
            ::_exit(11);
        if (threadIoPriority(tid) != ioPriorityOf(PriorityTag::BelowNormal))
            ::_exit(14);
        for (auto tag : {PriorityTag::High, PriorityTag::RealTime, PriorityTag::Normal}) {
            const auto refusal = applyThreadPriority(tid, tag);
            if (!refusal || refusal->empty())
                ::_exit(12);
            if (threadPriority(tid) != PriorityTag::BelowNormal ||
                threadIoPriority(tid) != ioPriorityOf(PriorityTag::BelowNormal))
                ::_exit(13);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ThreadPriority, UnknownThreadIsRefusedWithTheSystemsReason) {
    EXPECT_NE(applyThreadPriority(0x7ffffff0, PriorityTag::Normal), std::nullopt);
}
