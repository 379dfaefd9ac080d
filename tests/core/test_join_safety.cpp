// What a join leaves when it does not complete: the existing output whole, its own incomplete file at
// most, and every input as it was; files it did not make are never touched. Faults during the join first,
// then the joins refused before a byte is copied (one table for every refusal the engine makes).
#include "core/join/join_worker.h"

#include "incomplete_file.h"
#include "snapshot.h"
#include "temp_dir.h"
#include "wait_until.h"

#include "join_worker_access.h"
#include <array>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velkor;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using velkor::testing::markAsIncomplete;
using velkor::testing::randomBytes;
using velkor::testing::readFile;
using velkor::testing::snapshotOf;
using velkor::testing::TempDir;
using velkor::testing::waitUntil;
using velkor::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// Doubles as the default of SafetyCase::outputAfter, so a row that sets nothing there demands that
// the old output survive byte for byte.
constexpr const char* OldImage = "the user's old ISO";

// Sets up and runs one join for one test. run() may be called once per object: the promise `ended`
// can be fulfilled a single time, and the callbacks keep `this`, so the object must stay where it
// is until the worker has finished.
class SafetyJoin {
public:
    SafetyJoin() {
        // The rows lean on these sizes: cutting a to 10 bytes shrinks it, and byte 100 of b, the
        // one rewriteOneByte() changes, lies well inside its 4 MiB.
        writeFile(dir.file("a"), randomBytes(1000, 1));
        writeFile(dir.file("b"), randomBytes(4 << 20, 2));
        writeFile(dir.file("out"), OldImage);
        job.inputs = {dir.file("a"), dir.file("b")};
        job.outputPath = dir.file("out");
        // out exists from the start, so the join needs leave to replace it. A row that wants
        // Refuse must first remove the file.
        job.existing = ExistingOutput::Replace;
    }

    // Lists the inputs as the front ends do, then runs the join; `whilePaused` runs with the worker held
    // at the first block of the first file.
    JoinOutcome run(const std::function<void(SafetyJoin&)>& beforeStart,
                    const std::function<void(SafetyJoin&)>& whilePaused) {
        // The stamps come before beforeStart, so whatever a row changes there counts as a change
        // after listing. InputMissingWhenListed also needs the entries to exist by then, as it
        // clears listed[1].
        for (const auto& input : job.inputs)
            job.listed.push_back(stampOf(input));
        if (beforeStart)
            beforeStart(*this);
        // Taken after the row's own edits, which are not the join's doing; otherwise the
        // comparison after the join would blame the join for them.
        keepInputs();
        JoinCallbacks callbacks;
        // An empty whilePaused turns into false here, and the join then runs straight through.
        // Pausing at index 0 alone keeps the join from halting again at b after the single
        // resume() below.
        callbacks.fileBegins = [this, pause = bool(whilePaused)](std::size_t index, const std::string&) {
            if (index == 0 && pause)
                worker->pause();
        };
        callbacks.failed = [this](const FileFailure& e) { error = e; };
        callbacks.ended = [this] { ended.set_value(); };
        // The worker must be in the member before start(), because fileBegins reaches it through
        // `worker` to pause it.
        worker = std::make_unique<JoinWorker>(callbacks);
        EXPECT_TRUE(worker->start(job));
        if (whilePaused) {
            // Also stops waiting when the worker has ended, so a join that fails before its first
            // block shows up in the next check at once and does not use up the whole wait.
            EXPECT_TRUE(waitUntil([&] { return worker->isPaused() || !worker->isRunning(); }));
            EXPECT_TRUE(worker->isPaused());
            whilePaused(*this);
            keepInputs();
            worker->resume();
        }
        // `ended` bounds the wait, so a stuck join is reported after 60 seconds. The outcome is
        // read after wait(), once the worker is done.
        EXPECT_TRUE(velkor::testing::readyWithin(ended.get_future(), 60s));
        worker->wait();
        return worker->outcome();
    }

    // The inputs as the test left them, to compare with after the join.
    void keepInputs() {
        // Called twice when a row acts during the pause; the map is keyed by path, so the second
        // call overwrites the first contents. An input that does not exist is skipped and is not
        // compared later.
        for (const auto& input : job.inputs) {
            if (fs::exists(input))
                inputsBefore[input] = readFile(input);
        }
    }

    // Declared first and so destroyed last: the folder outlives the worker that has files in it.
    TempDir dir;
    JoinJob job;
    std::unique_ptr<JoinWorker> worker;
    // Empty until the failed callback reports something, so a Failed outcome without a report is
    // caught by the test.
    std::optional<FileFailure> error;
    std::promise<void> ended;
    std::map<std::string, std::string> inputsBefore;
    int heldFd = -1;
};

// The temporary stream closes at the end of the statement, so the longer size is on the file
// before the join goes on.
void appendTo(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

// Rewrites one byte in place and gives the file these access and modification times.
void rewriteOneByte(const std::string& path, const std::array<timespec, 2>& times) {
    // Neither O_CREAT nor O_TRUNC: the file keeps its identity and its size, which leaves the
    // times as the sign that its contents changed.
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(::pwrite(fd, "X", 1, 100), 1);
    // Must follow the write, which sets the modification time itself and would undo the times
    // given here.
    EXPECT_EQ(::futimens(fd, times.data()), 0);
    ::close(fd);
}

// One way for a join to end early. An empty function means that the row does nothing at that
// moment; the named file and the reason are checked for Failed rows alone.
struct SafetyCase {
    // Becomes part of the test's name, so it must be unique in the table and hold letters, digits
    // or underscores.
    const char* name;
    // Runs between listing and start, while whilePaused runs with the first file begun. The same
    // edit made at the other moment would exercise a different check.
    std::function<void(SafetyJoin&)> beforeStart;
    std::function<void(SafetyJoin&)> whilePaused;
    JoinOutcome outcome;
    const char* namedFile; // relative to the folder; empty: none
    const char* reasonHas;
    // Checked against three sources that must agree: the failure report, the worker's own
    // partFileLeft(), and what removePartFile() says it did.
    bool partLeft;
    const char* outputAfter = OldImage;
};

class JoinSafety : public ::testing::TestWithParam<SafetyCase> {};

// Runs a row, compares the outcome and the files, then has the worker remove its part file and
// looks at the output again, so the clean-up is tested along with the failure.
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
    // Compared inside EXPECT_TRUE so that a mismatch prints the file's name and not megabytes of
    // random bytes.
    for (const auto& [input, bytes] : join.inputsBefore)
        EXPECT_TRUE(readFile(input) == bytes) << input << " was changed by the join";

    // Only a part file this join left is its to remove, and removing it touches nothing else.
    EXPECT_EQ(join.worker->partFileLeft(), c.partLeft);
    // symlink_status looks at the name itself, so a link that points nowhere still counts as
    // present; plain exists() would follow it and answer no.
    const bool partBefore = fs::exists(fs::symlink_status(partPathFor(join.dir.file("out"))));
    // Read before the removal, and just when a part file is there that this join does not claim;
    // it is the reference for the check that such a file is left alone.
    const std::string foreignPart =
        partBefore && !c.partLeft ? readFile(partPathFor(join.dir.file("out"))) : "";
    // Gone is the right answer when this join left nothing, even if some file does lie under the
    // part name.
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

// Rows about a act while the worker is paused in that file, so they test changes during reading.
// Rows about b act before the start, so they test the stamps taken at listing. The part file is
// left in each of these rows.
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
         // The new file has the same 4 MiB size, so a size check would pass it; the rename puts a
         // different file under the name b, and that is what the join must notice.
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
         // The bytes are identical and the path still opens, so the content gives nothing away:
         // the name now leads to another file than the one listed. The copy has to be made before
         // b is removed.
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
         // The times are read before the rewrite so they can be restored exactly. futimens()
         // cannot set the change time, so that one moves. The ASSERT leaves this lambda, not the
         // whole test.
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
    {"OutputAppearsWhenItMustNotBeReplaced",
     [](SafetyJoin& j) {
         // With out gone, Refuse lets the join begin; the file then appears during the pause. The
         // join has to look again before it puts its result in place, and the newcomer's bytes
         // must survive, hence the row's own outputAfter.
         fs::remove(j.dir.file("out"));
         j.job.existing = ExistingOutput::Refuse;
     },
     [](SafetyJoin& j) { writeFile(j.dir.file("out"), "appeared meanwhile"); }, JoinOutcome::Failed, "out",
     "appeared", true, "appeared meanwhile"},
};

INSTANTIATE_TEST_SUITE_P(Faults, JoinSafety, ::testing::ValuesIn(SafetyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What a refused join starts from: two inputs and an output path in a fresh folder, and the locks that
// other joins hold, let go once this join has ended.
struct RefusalScene {
    // Must come before inputs and output, whose initialisers call dir.file(); members are
    // initialised in the order they are declared.
    TempDir dir;
    std::vector<std::string> inputs{dir.file("a.gi"), dir.file("b.gi")};
    std::string output = dir.file("out.iso");
    JoinWorker::ExistingOutput existing = JoinWorker::ExistingOutput::Replace;
    // Open descriptors, owned by the scene. A flock lock lasts as long as its open file, so
    // closing the descriptor is what lets it go.
    std::vector<int> locks;

    RefusalScene() {
        writeFile(inputs[0], "first part");
        writeFile(inputs[1], "second part");
    }
    // Covers a test that returns early from a failed ASSERT. Copies are forbidden because two
    // scenes would close the same descriptors.
    ~RefusalScene() { releaseLocks(); }
    RefusalScene(const RefusalScene&) = delete;
    RefusalScene& operator=(const RefusalScene&) = delete;

    // Locked the way a join locks the file it writes.
    void lockAsAnotherJoin(const std::string& path) {
        // Opens without creating, so a row must write the file first. flock treats separately
        // opened descriptors as rivals even within one process, which lets the test play the other
        // join.
        const int fd = ::open(path.c_str(), O_RDWR);
        ASSERT_GE(fd, 0) << path;
        // Stored before locking, so the descriptor is closed even if the lock fails.
        locks.push_back(fd);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0) << path;
    }
    void releaseLocks() {
        for (const int fd : locks)
            ::close(fd);
        // Makes a second call harmless: the destructor runs this again, and by then the old
        // numbers could belong to other open files.
        locks.clear();
    }
};

// Each refusal names the file, creates nothing but the part file it says it left, and leaves every input,
// an existing output, and another join's files as they were.
struct RefusalCase {
    const char* name;
    // Arranges the scene; returns the file the error must name.
    std::function<std::string(RefusalScene&)> arrange;
    // True for the rows where an input is missing, is no regular file or is locked. It is false
    // where the output or the part path is the trouble, or where the output is itself an input.
    bool partFileLeft;
    const char* reasonHas = "";
};

// googletest finds this by its argument type and uses it in failure messages, which then show the
// row's name and not the raw bytes of the struct.
void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class JoinWorkerRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Compares the whole folder before and after a refused join, then once more after
// removePartFile(), so a stray file or a changed byte beside the output fails the row too.
TEST_P(JoinWorkerRefusal, NamesTheFileCreatesNothingAndLosesNothing) {
    RefusalScene scene;
    // Has to run before the snapshot: it writes files and may change the scene's inputs, output
    // and `existing`, and all of that belongs to the starting state.
    const std::string named = GetParam().arrange(scene);
    const auto before = snapshotOf(scene.dir.path());

    // Declared before the worker and so destroyed after it, because the callbacks hold references
    // to both `error` and `ended`.
    std::optional<FileFailure> error;
    std::promise<void> ended;
    JoinCallbacks callbacks;
    callbacks.failed = [&](const FileFailure& e) { error = e; };
    callbacks.ended = [&] { ended.set_value(); };
    JoinWorker worker(callbacks);
    ASSERT_TRUE(velkor::testing::startJoin(worker, scene.inputs, scene.output, scene.existing));
    ASSERT_TRUE(velkor::testing::readyWithin(ended.get_future()));
    worker.wait();
    // The locks last until the worker has ended, so the refusal meets a lock still held. They are
    // gone before removePartFile(), which must then spare the other join's file without a lock to
    // stop it.
    scene.releaseLocks();
    EXPECT_EQ(worker.outcome(), JoinOutcome::Failed);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->file, named);
    EXPECT_FALSE(error->reason.empty());
    EXPECT_THAT(error->reason, HasSubstr(GetParam().reasonHas));
    EXPECT_EQ(error->partFileLeft, GetParam().partFileLeft);
    EXPECT_EQ(worker.partFileLeft(), GetParam().partFileLeft);

    auto after = snapshotOf(scene.dir.path());
    // The snapshot's keys are relative to the folder, so the worker's full path has to be cut down
    // to match them.
    const auto part = fs::path(worker.partPath()).lexically_relative(scene.dir.path()).string();
    if (GetParam().partFileLeft) {
        // Does two jobs: erase() returns 1 if the part file was there, and it takes the entry out
        // so that the rest can be compared with the earlier snapshot.
        EXPECT_EQ(after.erase(part), 1u) << "no part file beside the output";
    }
    EXPECT_EQ(after, before);

    // Only a part file this join left is its to remove, and removing it touches nothing else.
    const PartRemovalResult removal = worker.removePartFile();
    EXPECT_EQ(removal.kind, GetParam().partFileLeft ? PartRemoval::Removed : PartRemoval::Gone)
        << removal.reason;
    // With the part file removed, the folder must equal the first snapshot in rows of both kinds.
    EXPECT_EQ(snapshotOf(scene.dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JoinWorkerRefusal,
    ::testing::Values(
        RefusalCase{"InputIsOutput", [](RefusalScene& s) { return s.output = s.inputs[1]; }, false},
        RefusalCase{"InputIsOutputThroughALink",
                    [](RefusalScene& s) {
                        // The two paths differ as text but lead to one file, so comparing strings
                        // would miss it. The error names the input, not the link.
                        fs::create_symlink(s.inputs[0], s.dir.file("link.iso"));
                        s.output = s.dir.file("link.iso");
                        return s.inputs[0];
                    },
                    false},
        RefusalCase{"InputIsOutputSpelledAnotherWay",
                    [](RefusalScene& s) {
                        // The folder must exist, or the system could not resolve "sub/..". The
                        // path then leads to b.gi, the second input.
                        fs::create_directory(s.dir.file("sub"));
                        s.output = s.dir.file("sub/../b.gi");
                        return s.inputs[1];
                    },
                    false},
        RefusalCase{"MissingInput",
                    [](RefusalScene& s) {
                        // Goes in the middle, giving a.gi, gone.gi, b.gi, so the failure comes
                        // with good inputs on both sides and must name the right one.
                        s.inputs.insert(s.inputs.begin() + 1, s.dir.file("gone.gi"));
                        return s.inputs[1];
                    },
                    true},
        RefusalCase{"FolderAsInput",
                    [](RefusalScene& s) {
                        fs::create_directory(s.dir.file("dir.gi"));
                        s.inputs.push_back(s.dir.file("dir.gi"));
                        return s.inputs.back();
                    },
                    true},
        // Refused instead of hanging the join.
        RefusalCase{"NamedPipeAsInput",
                    [](RefusalScene& s) {
                        // Opening a pipe to read normally waits for a writer, and none comes here.
                        EXPECT_EQ(::mkfifo(s.dir.file("pipe").c_str(), 0644), 0);
                        s.inputs.push_back(s.dir.file("pipe"));
                        return s.inputs.back();
                    },
                    true},
        RefusalCase{"InputBeingWrittenByAnotherJoin",
                    [](RefusalScene& s) {
                        s.lockAsAnotherJoin(s.inputs[1]);
                        return s.inputs[1];
                    },
                    true, "another join"},
        // Neither emptied nor written, nor is the output.
        RefusalCase{"PartFileHeldByAnotherJoin",
                    [](RefusalScene& s) {
                        // The mark names out.iso, so without the lock this would pass for a stale
                        // part file of ours, the kind a join takes over. The lock alone makes the
                        // difference.
                        writeFile(s.output, "the user's old file");
                        writeFile(partPathFor(s.output), "another join's work");
                        markAsIncomplete(partPathFor(s.output), "out.iso");
                        s.lockAsAnotherJoin(partPathFor(s.output));
                        return partPathFor(s.output);
                    },
                    false, "another join"},
        // A file that only carries our name, held by nobody, is still not ours to delete.
        RefusalCase{"FileWeDidNotMakeUnderThePartName",
                    [](RefusalScene& s) {
                        // Carries no mark, unlike the rows that call markAsIncomplete(): the name
                        // by itself must not be enough to take a file over.
                        writeFile(partPathFor(s.output), "someone's own file");
                        return partPathFor(s.output);
                    },
                    false, "not made by Velkor"},
        RefusalCase{"StalePartOfAJoinToAnotherOutput",
                    [](RefusalScene& s) {
                        // Marked, but for other.iso while this join writes out.iso, so the mark's
                        // content has to be compared and not just found.
                        writeFile(partPathFor(s.output), "another output's work");
                        markAsIncomplete(partPathFor(s.output), "other.iso");
                        return partPathFor(s.output);
                    },
                    false, "join to other.iso"},
        RefusalCase{"FolderUnderThePartName",
                    [](RefusalScene& s) {
                        fs::create_directory(partPathFor(s.output));
                        return partPathFor(s.output);
                    },
                    false, "is a folder"},
        // Replacing it would pull another join's work from under it.
        RefusalCase{"OutputNamedAsAnIncompleteFile",
                    [](RefusalScene& s) {
                        // Here the output path itself has the part file's ending. The assignment
                        // is also the return value, so the error must name that same path.
                        writeFile(s.dir.file("x.iso.velkor-part"), "another join's work");
                        s.lockAsAnotherJoin(s.dir.file("x.iso.velkor-part"));
                        return s.output = s.dir.file("x.iso.velkor-part");
                    },
                    false, "kept for the incomplete file"},
        RefusalCase{"ExistingOutputWhenOnlyANewFileMayBeWritten",
                    [](RefusalScene& s) {
                        writeFile(s.output, "keep me");
                        s.existing = JoinWorker::ExistingOutput::Refuse;
                        return s.output;
                    },
                    false},
        RefusalCase{"OutputFolderMissing",
                    [](RefusalScene& s) { return s.output = s.dir.file("no/such/out.iso"); }, false},
        RefusalCase{"OutputIsAFolder",
                    [](RefusalScene& s) {
                        fs::create_directory(s.dir.file("outdir"));
                        return s.output = s.dir.file("outdir");
                    },
                    false},
        RefusalCase{"OutputNotWritable", [](RefusalScene& s) { return s.output = "/dev/full"; }, false},
        // Never followed: the file it points to is someone else's.
        RefusalCase{"PartFileIsALink",
                    [](RefusalScene& s) {
                        // The link's target sits in the same folder, so the snapshot would show a
                        // write that went through the link.
                        writeFile(s.output, "the user's old file");
                        writeFile(s.dir.file("victim"), "someone's file");
                        fs::create_symlink(s.dir.file("victim"), partPathFor(s.output));
                        return partPathFor(s.output);
                    },
                    false, "symbolic link"},
        RefusalCase{"PartFileHasAnotherName",
                    [](RefusalScene& s) {
                        writeFile(s.output, "the user's old file");
                        writeFile(s.dir.file("victim"), "someone's file");
                        // Both names share one file, and the mark below is right for out.iso, so
                        // the second name is the one thing that tells this from our own stale part
                        // file. Emptying it would empty victim as well.
                        fs::create_hard_link(s.dir.file("victim"), partPathFor(s.output));
                        markAsIncomplete(partPathFor(s.output), "out.iso");
                        return partPathFor(s.output);
                    },
                    false, "other names"},
        RefusalCase{"PartFileIsAnInput",
                    [](RefusalScene& s) {
                        // Properly marked, so it could be taken over and emptied like a stale part
                        // file, but it is also listed as an input, whose bytes would be lost.
                        writeFile(s.output, "the user's old file");
                        writeFile(partPathFor(s.output), "an input after all");
                        markAsIncomplete(partPathFor(s.output), "out.iso");
                        s.inputs.push_back(partPathFor(s.output));
                        return partPathFor(s.output);
                    },
                    false, "incomplete file of a join"}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart to the refusals: a part file marked for this output and locked by nobody is
// reused, and its old text must not end up in the result.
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
    // getxattr returns a negative number when the attribute is absent. A mark left on the output
    // would make a finished file look incomplete.
    EXPECT_LT(::getxattr(join.dir.file("out").c_str(), PartOwnerAttribute, mark, sizeof mark), 0)
        << "the finished output still carries the incomplete file's mark";
}

TEST(JoinSafetyCompletion, AnOutputGivenAsALinkIsWrittenWhereTheLinkPoints) {
    SafetyJoin join;
    fs::create_directory(join.dir.file("real"));
    fs::rename(join.dir.file("out"), join.dir.file("real/image.iso"));
    // The target is relative, so it is resolved from the link's own folder and not from the
    // directory the tests run in.
    fs::create_symlink("real/image.iso", join.dir.file("out"));
    EXPECT_EQ(join.run({}, {}), JoinOutcome::Completed);
    // Renaming a finished file onto the link's path would turn the link into a plain file and
    // leave the real image old; this check and the next rule out both.
    EXPECT_TRUE(fs::is_symlink(join.dir.file("out")));
    EXPECT_TRUE(readFile(join.dir.file("real/image.iso")) ==
                readFile(join.dir.file("a")) + readFile(join.dir.file("b")));
    // The part path is built from the link's target here, as the link has to be resolved before
    // the output is written.
    EXPECT_FALSE(fs::exists(partPathFor(join.dir.file("real/image.iso"))));
}

} // namespace
