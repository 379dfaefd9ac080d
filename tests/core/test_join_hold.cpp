// The hold that tests put on a join at a chosen byte: it stops the copy at that very byte, a pause and a
// stop work on a held join, and it holds every later join of the worker until let go.
#include "core/join/join_worker.h"

#include "temp_dir.h"
#include "wait_until.h"

#include "join_worker_access.h"
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace velkor;
using velkor::testing::randomBytes;
using velkor::testing::readFile;
using velkor::testing::TempDir;
using velkor::testing::waitUntil;
using velkor::testing::writeFile;

namespace {

constexpr std::int64_t PartSize = 100000;
constexpr std::int64_t Total = 3 * PartSize;

class JoinHold : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            const std::string part = dir.file("disc (1" + std::to_string(i + 1) + ").gi");
            const std::string bytes = randomBytes(PartSize, 7 + i);
            writeFile(part, bytes);
            inputs.push_back(part);
            expected += bytes;
        }
    }

    bool startHeldAt(std::int64_t byte) {
        velkor::testing::JoinWorkerAccess::holdAt(worker, byte);
        return velkor::testing::startJoin(worker, inputs, output) &&
               waitUntil([&] { return velkor::testing::JoinWorkerAccess::isHeld(worker); });
    }

    TempDir dir;
    std::vector<std::string> inputs;
    std::string expected;
    const std::string output = dir.file("disc.iso");
    JoinWorker worker;
};

class HoldAtByte : public JoinHold, public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(HoldAtByte, StopsTheCopyThereUntilLetGo) {
    ASSERT_TRUE(startHeldAt(GetParam()));
    EXPECT_EQ(worker.bytesCopied(), GetParam());
    EXPECT_TRUE(worker.isRunning());
    EXPECT_FALSE(worker.isPaused());
    EXPECT_FALSE(std::filesystem::exists(output)) << "the output takes its name only once it is whole";
    EXPECT_TRUE(worker.partFileLeft());

    velkor::testing::JoinWorkerAccess::holdAt(worker, std::nullopt);
    worker.wait();
    EXPECT_FALSE(velkor::testing::JoinWorkerAccess::isHeld(worker));
    EXPECT_EQ(worker.outcome(), JoinOutcome::Completed);
    EXPECT_EQ(readFile(output), expected);
}

// Before the first byte, at one byte, at a block's end, off any block boundary in the second part, and
// after the last byte.
INSTANTIATE_TEST_SUITE_P(Bytes, HoldAtByte,
                         ::testing::Values(0, 1, std::int64_t(JoinWorker::BlockSize), PartSize + 12345,
                                           Total));

TEST_F(JoinHold, APauseTakenWhileHeldOutlastsTheHold) {
    ASSERT_TRUE(startHeldAt(PartSize / 2));
    worker.pause();
    EXPECT_TRUE(worker.isPaused());
    velkor::testing::JoinWorkerAccess::holdAt(worker, std::nullopt);
    EXPECT_TRUE(worker.isPaused());
    EXPECT_FALSE(velkor::testing::JoinWorkerAccess::isHeld(worker));
    EXPECT_EQ(worker.bytesCopied(), PartSize / 2);

    worker.resume();
    worker.wait();
    EXPECT_EQ(worker.outcome(), JoinOutcome::Completed);
    EXPECT_EQ(readFile(output), expected);
}

TEST_F(JoinHold, AStopEndsAHeldJoinAndTheNextJoinIsHeldToo) {
    ASSERT_TRUE(startHeldAt(PartSize + 1));
    worker.stop();
    worker.wait();
    EXPECT_EQ(worker.outcome(), JoinOutcome::Stopped);
    EXPECT_FALSE(std::filesystem::exists(output));

    ASSERT_TRUE(velkor::testing::startJoin(worker, inputs, output));
    ASSERT_TRUE(waitUntil([&] { return velkor::testing::JoinWorkerAccess::isHeld(worker); }));
    EXPECT_EQ(worker.bytesCopied(), PartSize + 1);
    velkor::testing::JoinWorkerAccess::holdAt(worker, std::nullopt);
    worker.wait();
    EXPECT_EQ(worker.outcome(), JoinOutcome::Completed);
    EXPECT_EQ(readFile(output), expected);
}

} // namespace
