// What a join leaves when it does not complete: the existing output whole, its own incomplete file at
// most, and every input as it was; files it did not make are never touched.
#include "core/join_worker.h"

#include "incomplete_file.h"
#include "temp_dir.h"
#include "wait_until.h"

#include <array>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velkor;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using velkor::testing::markAsIncomplete;
using velkor::testing::randomBytes;
using velkor::testing::readFile;
using velkor::testing::TempDir;
using velkor::testing::waitUntil;
using velkor::testing::writeFile;
namespace fs = std::filesystem;

namespace {

constexpr const char* OldImage = "the user's old ISO";

class SafetyJoin {
public:
    SafetyJoin() {
        writeFile(dir.file("a"), randomBytes(1000, 1));
        writeFile(dir.file("b"), randomBytes(4 << 20, 2));
        writeFile(dir.file("out"), OldImage);
        job.inputs = {dir.file("a"), dir.file("b")};
        job.outputPath = dir.file("out");
        job.existing = ExistingOutput::Replace;
    }

    // Lists the inputs as the front ends do, then runs the join; `whilePaused` runs with the worker held
    // at the first block of the first file.
    JoinOutcome run(const std::function<void(SafetyJoin&)>& beforeStart,
                    const std::function<void(SafetyJoin&)>& whilePaused) {
        for (const auto& input : job.inputs)
            job.listed.push_back(stampOf(input));
        if (beforeStart)
            beforeStart(*this);
        keepInputs();
        JoinCallbacks callbacks;
        callbacks.fileBegins = [this, pause = bool(whilePaused)](std::size_t index, const std::string&) {
            if (index == 0 && pause)
                worker->pause();
        };
        callbacks.failed = [this](const FileFailure& e) { error = e; };
        callbacks.ended = [this] { ended.set_value(); };
        worker = std::make_unique<JoinWorker>(callbacks);
        EXPECT_TRUE(worker->start(job));
        if (whilePaused) {
            EXPECT_TRUE(waitUntil([&] { return worker->isPaused() || !worker->isRunning(); }));
            EXPECT_TRUE(worker->isPaused());
            whilePaused(*this);
            keepInputs();
            worker->resume();
        }
        EXPECT_EQ(ended.get_future().wait_for(60s), std::future_status::ready);
        worker->wait();
        return worker->outcome();
    }

    // The inputs as the test left them, to compare with after the join.
    void keepInputs() {
        for (const auto& input : job.inputs) {
            if (fs::exists(input))
                inputsBefore[input] = readFile(input);
        }
    }

    TempDir dir;
    JoinJob job;
    std::unique_ptr<JoinWorker> worker;
    std::optional<FileFailure> error;
    std::promise<void> ended;
    std::map<std::string, std::string> inputsBefore;
    int heldFd = -1;
};

void appendTo(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

// Rewrites one byte in place and gives the file these access and modification times.
void rewriteOneByte(const std::string& path, const std::array<timespec, 2>& times) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(::pwrite(fd, "X", 1, 100), 1);
    EXPECT_EQ(::futimens(fd, times.data()), 0);
    ::close(fd);
}

struct SafetyCase {
    const char* name;
    std::function<void(SafetyJoin&)> beforeStart;
    std::function<void(SafetyJoin&)> whilePaused;
    JoinOutcome outcome;
    const char* namedFile; // relative to the folder; empty: none
    const char* reasonHas;
    bool partLeft;
    const char* outputAfter = OldImage;
};

class JoinSafety : public ::testing::TestWithParam<SafetyCase> {};

TEST_P(JoinSafety, TheOutputStaysWholeAndOnlyThisJoinsPartFileIsLeft) {
    const SafetyCase& c = GetParam();
    SafetyJoin join;
    const JoinOutcome outcome = join.run(c.beforeStart, c.whilePaused);
    if (join.heldFd >= 0)
        ::close(join.heldFd);

    EXPECT_EQ(outcome, c.outcome);
    if (c.outcome == JoinOutcome::Failed) {
        ASSERT_TRUE(join.error);
        EXPECT_EQ(join.error->file, join.dir.file(c.namedFile));
        EXPECT_THAT(join.error->reason, HasSubstr(c.reasonHas));
        EXPECT_EQ(join.error->partFileLeft, c.partLeft);
    }
    EXPECT_EQ(readFile(join.dir.file("out")), c.outputAfter);
    for (const auto& [input, bytes] : join.inputsBefore)
        EXPECT_TRUE(readFile(input) == bytes) << input << " was changed by the join";

    // Only a part file this join left is its to remove, and removing it touches nothing else.
    EXPECT_EQ(join.worker->partFileLeft(), c.partLeft);
    const bool partBefore = fs::exists(fs::symlink_status(partPathFor(join.dir.file("out"))));
    const std::string foreignPart =
        partBefore && !c.partLeft ? readFile(partPathFor(join.dir.file("out"))) : "";
    const PartRemovalResult removal = join.worker->removePartFile();
    EXPECT_EQ(removal.kind, c.partLeft ? PartRemoval::Removed : PartRemoval::Gone) << removal.reason;
    if (c.partLeft) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(partPathFor(join.dir.file("out")))));
    } else if (partBefore) {
        EXPECT_EQ(readFile(partPathFor(join.dir.file("out"))), foreignPart)
            << "another join's part file was touched";
    }
    EXPECT_EQ(readFile(join.dir.file("out")), c.outputAfter);
}

const SafetyCase SafetyCases[] = {
    {"StopMidJoin", {}, [](SafetyJoin& j) { j.worker->stop(); }, JoinOutcome::Stopped, "", "", true},
    {"InputShrinksWhileRead",
     {},
     [](SafetyJoin& j) { fs::resize_file(j.dir.file("a"), 10); },
     JoinOutcome::Failed,
     "a",
     "shrank",
     true},
    {"InputGrowsWhileRead",
     {},
     [](SafetyJoin& j) { appendTo(j.dir.file("a"), "more"); },
     JoinOutcome::Failed,
     "a",
     "grew",
     true},
    {"InputGrewAfterListing",
     [](SafetyJoin& j) { appendTo(j.dir.file("b"), "more"); },
     {},
     JoinOutcome::Failed,
     "b",
     "changed after it was listed",
     true},
    {"InputReplacedByAnotherFileOfTheSameSize",
     [](SafetyJoin& j) {
         writeFile(j.dir.file("b.new"), randomBytes(4 << 20, 3));
         fs::rename(j.dir.file("b.new"), j.dir.file("b"));
     },
     {},
     JoinOutcome::Failed,
     "b",
     "no longer the file",
     true},
    {"InputSwappedForALink",
     [](SafetyJoin& j) {
         fs::copy_file(j.dir.file("b"), j.dir.file("b.copy"));
         fs::remove(j.dir.file("b"));
         fs::create_symlink(j.dir.file("b.copy"), j.dir.file("b"));
     },
     {},
     JoinOutcome::Failed,
     "b",
     "no longer the file",
     true},
    {"InputRewrittenInPlace",
     [](SafetyJoin& j) {
         // Coarse file clocks could give the same time again; the change must show.
         rewriteOneByte(j.dir.file("b"), {{{0, UTIME_OMIT}, {1'000'000'000, 0}}});
     },
     {},
     JoinOutcome::Failed,
     "b",
     "modified after it was listed",
     true},
    // The time put back by hand, as a careless tool or a hostile one does: the change time still moved.
    {"InputRewrittenWithItsTimePutBack",
     [](SafetyJoin& j) {
         struct stat listed {};
         ASSERT_EQ(::stat(j.dir.file("b").c_str(), &listed), 0);
         rewriteOneByte(j.dir.file("b"), {{listed.st_atim, listed.st_mtim}});
     },
     {},
     JoinOutcome::Failed,
     "b",
     "modified after it was listed",
     true},
    {"InputMissingWhenListed",
     [](SafetyJoin& j) { j.job.listed[1].reset(); },
     {},
     JoinOutcome::Failed,
     "b",
     "did not exist",
     true},
    {"PartFileHeldByAnotherJoin",
     [](SafetyJoin& j) {
         writeFile(partPathFor(j.dir.file("out")), "another join's work");
         markAsIncomplete(partPathFor(j.dir.file("out")), "out");
         j.heldFd = ::open(partPathFor(j.dir.file("out")).c_str(), O_RDWR);
         ASSERT_EQ(::flock(j.heldFd, LOCK_EX), 0);
     },
     {},
     JoinOutcome::Failed,
     "out.velkor-part",
     "another join",
     false},
    {"PartFileIsALink",
     [](SafetyJoin& j) {
         writeFile(j.dir.file("victim"), "someone's file");
         fs::create_symlink(j.dir.file("victim"), partPathFor(j.dir.file("out")));
     },
     {},
     JoinOutcome::Failed,
     "out.velkor-part",
     "symbolic link",
     false},
    {"PartFileHasAnotherName",
     [](SafetyJoin& j) {
         writeFile(j.dir.file("victim"), "someone's file");
         fs::create_hard_link(j.dir.file("victim"), partPathFor(j.dir.file("out")));
         markAsIncomplete(partPathFor(j.dir.file("out")), "out");
     },
     {},
     JoinOutcome::Failed,
     "out.velkor-part",
     "other names",
     false},
    {"PartFileIsAnInput",
     [](SafetyJoin& j) {
         writeFile(partPathFor(j.dir.file("out")), "an input after all");
         markAsIncomplete(partPathFor(j.dir.file("out")), "out");
         j.job.inputs.push_back(partPathFor(j.dir.file("out")));
         j.job.listed.push_back(stampOf(partPathFor(j.dir.file("out"))));
     },
     {},
     JoinOutcome::Failed,
     "out.velkor-part",
     "incomplete file of a join",
     false},
    {"OutputAppearsWhenItMustNotBeReplaced",
     [](SafetyJoin& j) {
         fs::remove(j.dir.file("out"));
         j.job.existing = ExistingOutput::Refuse;
     },
     [](SafetyJoin& j) { writeFile(j.dir.file("out"), "appeared meanwhile"); }, JoinOutcome::Failed, "out",
     "appeared", true, "appeared meanwhile"},
};

INSTANTIATE_TEST_SUITE_P(Faults, JoinSafety, ::testing::ValuesIn(SafetyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JoinSafetyCompletion, ReplacesTheOutputOnlyWhenWholeAndTakesOverAStalePartFileOfOurs) {
    SafetyJoin join;
    writeFile(partPathFor(join.dir.file("out")), "left by a join that crashed");
    markAsIncomplete(partPathFor(join.dir.file("out")), "out");
    // A browser's download of the same name is no business of ours.
    writeFile(join.dir.file("out.part"), "a download in progress");
    EXPECT_EQ(join.run({}, {}), JoinOutcome::Completed);
    EXPECT_TRUE(readFile(join.dir.file("out")) ==
                readFile(join.dir.file("a")) + readFile(join.dir.file("b")));
    EXPECT_FALSE(fs::exists(partPathFor(join.dir.file("out"))));
    EXPECT_FALSE(join.worker->partFileLeft());
    EXPECT_EQ(readFile(join.dir.file("out.part")), "a download in progress");
    char mark[64];
    EXPECT_LT(::getxattr(join.dir.file("out").c_str(), PartOwnerAttribute, mark, sizeof mark), 0)
        << "the finished output still carries the incomplete file's mark";
}

TEST(JoinSafetyCompletion, AnOutputGivenAsALinkIsWrittenWhereTheLinkPoints) {
    SafetyJoin join;
    fs::create_directory(join.dir.file("real"));
    fs::rename(join.dir.file("out"), join.dir.file("real/image.iso"));
    fs::create_symlink("real/image.iso", join.dir.file("out"));
    EXPECT_EQ(join.run({}, {}), JoinOutcome::Completed);
    EXPECT_TRUE(fs::is_symlink(join.dir.file("out")));
    EXPECT_TRUE(readFile(join.dir.file("real/image.iso")) ==
                readFile(join.dir.file("a")) + readFile(join.dir.file("b")));
    EXPECT_FALSE(fs::exists(partPathFor(join.dir.file("real/image.iso"))));
}

} // namespace
