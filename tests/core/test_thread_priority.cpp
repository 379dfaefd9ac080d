/*
 * Checks that a thread's level can be set and read back, that its disk priority follows, and that
 * the names and captions agree with the level's place in the button order. Raising a level needs
 * privilege, so one test is skipped unless run as root, and the refusal is tested as user nobody.
 * Both act on the calling thread's own id.
 */
#include "core/join/thread_priority.h"

#include "as_nobody.h"

#include <gtest/gtest.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

using namespace velkor;

TEST(ThreadPriority, TableKeepsTheFiveLevelsInButtonOrder) {
    EXPECT_EQ(PriorityLevels, (std::array<std::uint16_t, 5>{0x40, 0x4000, 0x20, 0x80, 0x100}));
}

// Runs the checks on a thread of their own, so the test program's threads keep their priority.
template <typename F> void onOwnThread(F f) {
    // Joined at once: f has finished before the test goes on, and destroying a joinable thread
    // would end the program.
    std::thread(f).join();
}

TEST(ThreadPriority, EveryLevelCanBeSetAndReadBackWhenPrivileged) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "raising a priority needs privilege";
    onOwnThread([] {
        const pid_t tid = ::gettid();
        // The order goes up and down, so each level must really replace the one before.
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
        // An empty result means success, so a value here is a refusal.
        if (applyThreadPriority(tid, PriorityTag::BelowNormal))
            return 11;
        if (threadIoPriority(tid) != ioPriorityOf(PriorityTag::BelowNormal))
            return 14;
        // Normal belongs here too: seen from BelowNormal it is a raise.
        for (auto tag : {PriorityTag::High, PriorityTag::RealTime, PriorityTag::Normal}) {
            const auto refusal = applyThreadPriority(tid, tag);
            if (!refusal || refusal->empty())
                return 12;
            // Checked after each refusal, so a half-done change of only one of the two priorities
            // is caught.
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
    // The id lies far above the highest that Linux gives out, so no running thread can be hit by
    // accident.
    EXPECT_NE(applyThreadPriority(0x7ffffff0, PriorityTag::Normal), std::nullopt);
}

// One table names the levels for the command line and the window's buttons, in button order.
TEST(ThreadPriority, EachLevelHasOneNameAndOneCaptionInButtonOrder) {
    const std::vector<std::tuple<PriorityTag, std::string, std::string>> expected{
        {PriorityTag::Idle, "idle", "Idle"},
        {PriorityTag::BelowNormal, "below-normal", "Below Normal"},
        {PriorityTag::Normal, "normal", "Normal"},
        {PriorityTag::High, "high", "High"},
        {PriorityTag::RealTime, "realtime", "Real Time"}};
    ASSERT_EQ(PriorityNames.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [tag, name, caption] = expected[i];
        EXPECT_EQ(static_cast<int>(tag), static_cast<int>(i)) << "the Tag is the button's place";
        EXPECT_EQ(PriorityNames[i].tag, tag);
        EXPECT_EQ(priorityLevelName(tag), name);
        EXPECT_EQ(priorityCaption(tag), caption);
        // The way back from the name must give the same tag, so two levels cannot share a name.
        EXPECT_EQ(priorityNamed(name), tag);
    }
    EXPECT_EQ(priorityNamed("Idle"), std::nullopt) << "the caption is not a command-line name";
    EXPECT_EQ(priorityNamed(""), std::nullopt);
    // The second separator stands only before the last name.
    EXPECT_EQ(priorityNameList(", ", " or "), "idle, below-normal, normal, high or realtime");
}
