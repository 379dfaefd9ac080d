// The join's steps driven one after another on the test's own thread, on real files: each step stops at a
// known byte, so the files can be changed or checked exactly there.
#include "core/join/join.h"

#include "digest_hex.h"
#include "temp_dir.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velkor;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using velkor::testing::hexOf;
using velkor::testing::randomBytes;
using velkor::testing::readFile;
using velkor::testing::TempDir;
using velkor::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// Writes real input files and an old output, runs a Join over them one step at a time, and checks
// the failure reported, the bytes under the output's name and the incomplete file beside it. In
// the tests, makeInputs fills the fixture's job, a Join is built from it, open prepares it, and
// runTo asks next() which step is due and takes it. A test that halts runTo at a byte can alter a
// file there and call runTo again, which carries on with the same Join. closeFiles comes before
// the last checks of the files.
constexpr const char* OldImage = "the user's old image";

// GoogleTest builds a new fixture object for each test, so the folder, the parts, the job and the
// recorded steps start afresh and nothing carries over between tests.
class JoinSteps : public ::testing::Test {
protected:
    // Inputs of these sizes in the test's folder, listed as the front ends list them, into out.iso there,
    // which holds OldImage.
    void makeInputs(const std::vector<std::size_t>& sizes, const fs::path& outputFolder) {
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const std::string path = dir.file("p" + std::to_string(i));
            parts.push_back(randomBytes(sizes[i], 40 + i));
            writeFile(path, parts.back());
            job.inputs.push_back(path);
            // The stamp is taken after the file is written and goes into listed at the same index
            // as its path in inputs. A test that alters the file between here and the Join has to
            // take the stamp again.
            job.listed.push_back(stampOf(path));
        }
        // The output folder is a parameter so that a test can put the output on another filesystem
        // while the inputs stay in dir.
        job.outputPath = (outputFolder / "out.iso").string();
        writeFile(job.outputPath, OldImage);
    }
    // The expected output: the bytes as they were generated, in input order. It reads memory and
    // not the files, so a test that alters an input on disk does not change it.
    std::string joined() const {
        std::string all;
        for (const std::string& part : parts)
            all += part;
        return all;
    }

    // Prepares and opens the target; both must succeed.
    void open(Join& join) {
        // ASSERT macros return from the function they stand in, which is why this helper returns
        // void. openTarget follows only if prepare reported no failure.
        ASSERT_EQ(join.prepare(), std::nullopt);
        ASSERT_EQ(join.openTarget(), std::nullopt);
    }

    // Takes the steps a join takes until the output is complete, one failed, or `stopAt` bytes are copied;
    // the steps taken by their kind, the failure if any.
    std::optional<FileFailure> runTo(Join& join, std::optional<std::int64_t> stopAt = std::nullopt) {
        // The bound is tested before each step, so reaching it leaves the next step untaken. With
        // inputs of 3000 and 5000 bytes, stopping at 3000 leaves the first input not yet ended and
        // the second not yet begun; stopping at 4000 leaves the second open with 1000 of its bytes
        // copied.
        while (!stopAt || join.bytesCopied() < *stopAt) {
            const Join::Next next = join.next();
            // Recorded before it is taken, so after a failure the last entry is the step that
            // failed.
            steps.push_back(next);
            std::optional<FileFailure> failure;
            switch (next) {
            case Join::Next::BeginInput:
                failure = join.beginInput();
                break;
            case Join::Next::CopyBlock:
                // The bound goes into the copy as well, since a whole block could otherwise run
                // past the byte asked for.
                failure = join.copyBlock(stopAt);
                break;
            case Join::Next::EndInput:
                failure = join.endInput();
                break;
            case Join::Next::CompleteOutput:
                // The only way out without a bound or a failure: nullopt from here means that the
                // output is complete, while nullopt at the end of the function means that the
                // bound was reached.
                return join.completeOutput();
            }
            if (failure)
                return failure;
        }
        return std::nullopt;
    }

    TempDir dir;
    std::vector<std::string> parts;
    JoinJob job;
    // Grows over successive runTo calls in one test and is not cleared between them.
    std::vector<Join::Next> steps;
};

using Next = Join::Next;

// A set, because directory iteration has no defined order; comparing it whole also shows up a
// stray file.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST_F(JoinSteps, AWholeJoinTakesItsStepsInOrderAndRenamesTheIncompleteFileOverTheOutput) {
    // The sizes cover three shapes of input. BlockSize + 5 takes two copies, one full block and
    // one of 5 bytes; the empty input is begun and ended with no copy between; 100 bytes take a
    // single copy.
    makeInputs({Join::BlockSize + 5, 0, 100}, dir.path());
    Join join(job);
    open(join);
    EXPECT_EQ(join.bytesTotal(), static_cast<std::int64_t>(joined().size()));
    // Kept from before the rename, to check afterwards that nothing is left under this name.
    const std::string partPath = join.partPath();
    EXPECT_TRUE(fs::exists(partPath));
    EXPECT_TRUE(join.partFileLeft());

    EXPECT_EQ(runTo(join), std::nullopt);
    EXPECT_THAT(steps, ElementsAre(Next::BeginInput, Next::CopyBlock, Next::CopyBlock, Next::EndInput,
                                   Next::BeginInput, Next::EndInput, Next::BeginInput, Next::CopyBlock,
                                   Next::EndInput, Next::CompleteOutput));
    join.closeFiles();
    EXPECT_EQ(join.bytesCopied(), join.bytesTotal());
    EXPECT_EQ(readFile(job.outputPath), joined());
    EXPECT_FALSE(join.partFileLeft());
    EXPECT_FALSE(fs::exists(partPath));
}

TEST_F(JoinSteps, ACopyStopsAtTheVeryByteAskedForAndStartsTheWriteBackEvery32MiB) {
    constexpr std::int64_t WriteBackStep = 32 << 20;
    // Two inputs of 20 MiB put the 32 MiB mark 12 MiB into the second one, so the count has to run
    // on across inputs and not start again with each.
    makeInputs({20 << 20, 20 << 20}, dir.path());
    Join join(job);
    open(join);
    for (const std::int64_t stopAt :
         {std::int64_t{1000}, WriteBackStep - 1, WriteBackStep, WriteBackStep + 7}) {
        EXPECT_EQ(runTo(join, stopAt), std::nullopt);
        EXPECT_EQ(join.bytesCopied(), stopAt);
        // The incomplete file is exactly as long as what was copied, so its size has not been set
        // ahead to the full total.
        EXPECT_EQ(fs::file_size(join.partPath()), static_cast<std::uintmax_t>(stopAt));
        // One byte short of 32 MiB the mark is still 0; at 32 MiB it moves there, and 7 bytes
        // later it has not moved again.
        EXPECT_EQ(join.flushedTo(), stopAt < WriteBackStep ? 0 : WriteBackStep) << stopAt;
    }
    EXPECT_EQ(readFile(job.outputPath), OldImage) << "the output keeps its bytes until the rename";
    EXPECT_EQ(runTo(join), std::nullopt);
    join.closeFiles();
    EXPECT_EQ(readFile(job.outputPath), joined());
}

// Each change is made once the join has copied `at` bytes; the join fails naming that input.
struct ChangedInput {
    const char* name;
    // Counted over the whole join and not within the input: with a first input of 3000 bytes, 4000
    // is 1000 bytes into the second.
    std::int64_t at;
    std::function<void(const std::string& path)> change;
    const char* reasonHas;
};

class JoinStepsChangedInput : public JoinSteps, public ::testing::WithParamInterface<ChangedInput> {};

TEST_P(JoinStepsChangedInput, FailsNamingTheInputAndLeavesTheOutputAndOnlyTheIncompleteFile) {
    const ChangedInput& c = GetParam();
    makeInputs({3000, 5000}, dir.path());
    Join join(job);
    open(join);
    // At 3000 the second input is still unopened, so the change meets the check made on opening;
    // at 4000 it is open and partly read, so the change has to be noticed during or after the
    // copy.
    EXPECT_EQ(runTo(join, c.at), std::nullopt);
    c.change(job.inputs[1]);
    const auto failure = runTo(join);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->file, job.inputs[1]);
    EXPECT_THAT(failure->reason, HasSubstr(c.reasonHas));
    // Counted from 0, so this is the second input, the one that was changed.
    EXPECT_EQ(join.index(), 1u);
    join.closeFiles();
    EXPECT_EQ(readFile(job.outputPath), OldImage);
    EXPECT_TRUE(join.partFileLeft());
    // Has to hold before the identity is dereferenced for the removal below.
    ASSERT_TRUE(join.partIdentity());
    // The file now under the incomplete name is the very one that the join recorded, not merely
    // one of the same name.
    EXPECT_EQ(identityOf(join.partPath()), join.partIdentity());
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"p0", "p1", "out.iso", "out.iso.velkor-part"}));
    // Removal takes the identity along with the path, and afterwards only the inputs and the
    // output remain.
    EXPECT_EQ(removeIncompletePart(join.partPath(), *join.partIdentity()).kind, PartRemoval::Removed);
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"p0", "p1", "out.iso"}));
}

// Adds 4 bytes, which is where the 5004 expected below for a 5000-byte input comes from.
void append(const std::string& path) {
    std::ofstream(path, std::ios::binary | std::ios::app) << "more";
}

// The first two cases stop at 3000, the last two at 4000. The shrunken file keeps 1500 bytes, 500
// beyond the 1000 already copied, so it ends well short of the 5000 listed.
INSTANTIATE_TEST_SUITE_P(Cases, JoinStepsChangedInput,
                         ::testing::Values(
                             // Before it is opened: what is opened is not what was listed.
                             ChangedInput{"GrewAfterItWasListed", 3000, append,
                                          "the file changed after it was listed: 5000 bytes then, 5004 now"},
                             ChangedInput{"ReplacedAfterItWasListed", 3000,
                                          [](const std::string& path) {
                                              // The replacement has the same 5000 bytes in length,
                                              // so its size cannot give it away. Renaming it over
                                              // the path puts a different file there and leaves no
                                              // extra name in the folder.
                                              writeFile(path + ".new", randomBytes(5000, 99));
                                              fs::rename(path + ".new", path);
                                          },
                                          "this is no longer the file that was listed"},
                             // While it is read.
                             ChangedInput{"GrewWhileItWasRead", 4000, append,
                                          "the file grew while it was read"},
                             ChangedInput{"ShrankWhileItWasRead", 4000,
                                          [](const std::string& path) { fs::resize_file(path, 1500); },
                                          "it shrank while being read"}),
                         [](const auto& info) { return info.param.name; });

// A byte already read rewritten with the file's times put back, and a name of the file added or taken away
// meanwhile, which moves its change time as well.
struct RenamedRewrite {
    const char* name;
    // When true, the file gets its second name before it is listed, so that taking that name away
    // can be the change made during the read.
    bool twoNamesWhenListed;
    std::function<void(const std::string& path)> names;
};

class JoinStepsRenamedRewrite : public JoinSteps, public ::testing::WithParamInterface<RenamedRewrite> {};

TEST_P(JoinStepsRenamedRewrite, FailsNamingTheInputAndTheOutputKeepsItsBytes) {
    const RenamedRewrite& c = GetParam();
    makeInputs({3000, 5000}, dir.path());
    const std::string path = job.inputs[1];
    if (c.twoNamesWhenListed) {
        fs::create_hard_link(path, path + "-also");
        // Adding a hard link changes the file's link count and change time, so the stamp from
        // makeInputs would describe an earlier state. Taken again, it has the file listed with
        // both names.
        job.listed[1] = stampOf(path);
    }
    Join join(job);
    open(join);
    EXPECT_EQ(runTo(join, 4000), std::nullopt);
    // The times have to be read before the write below, which moves the modification time.
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    // The complement differs from the original whatever that byte was. Offset 100 lies within the
    // 1000 bytes of this input that are already copied, so reading on will not meet the new value.
    const std::string changed(1, static_cast<char>(~parts[1][100]));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::pwrite(fd, changed.data(), 1, 100), 1);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    // Puts back the access and modification times. The change time cannot be set this way and
    // moves with the call itself.
    EXPECT_EQ(::futimens(fd, times), 0);
    ::close(fd);
    c.names(path);

    const auto failure = runTo(join);
    ASSERT_TRUE(failure) << "the rewrite went unseen";
    EXPECT_EQ(failure->file, path);
    EXPECT_THAT(failure->reason, HasSubstr("while it was read"));
    join.closeFiles();
    EXPECT_EQ(readFile(job.outputPath), OldImage);
}

INSTANTIATE_TEST_SUITE_P(Cases, JoinStepsRenamedRewrite,
                         ::testing::Values(RenamedRewrite{"ANameAdded", false,
                                                          [](const std::string& path) {
                                                              fs::create_hard_link(path, path + "-also");
                                                          }},
                                           RenamedRewrite{
                                               "ASecondNameRemoved", true,
                                               [](const std::string& path) { fs::remove(path + "-also"); }}),
                         [](const auto& info) { return info.param.name; });

// A join that replaces an output writes its incomplete file private. Should that output be gone by the
// rename, the new one has no permissions to take over and gets what any new file gets under the umask.
class JoinStepsOutputGone : public JoinSteps, public ::testing::WithParamInterface<mode_t> {};

// The process's umask for one test, given back however it ends.
class UmaskForTheTest final {
public:
    // umask sets the new mask and returns the old one in a single call, so the old value is caught
    // here for the destructor.
    explicit UmaskForTheTest(mode_t mask) : m_previous(::umask(mask)) {}
    ~UmaskForTheTest() { ::umask(m_previous); }
    // A copy would put the mask back a second time, perhaps after another had been set.
    UmaskForTheTest(const UmaskForTheTest&) = delete;
    UmaskForTheTest& operator=(const UmaskForTheTest&) = delete;

private:
    mode_t m_previous;
};

TEST_P(JoinStepsOutputGone, TheNewOutputGetsTheUmasksPermissions) {
    const mode_t mask = GetParam();
    // Set before any file is made, so the inputs, the old output and the incomplete file are all
    // created under this mask.
    const UmaskForTheTest umask(mask);
    makeInputs({3000, 5000}, dir.path());
    Join join(job);
    open(join);
    struct stat part {};
    ASSERT_EQ(::stat(join.partPath().c_str(), &part), 0);
    // 07777 drops the file type bits from st_mode and keeps the permission bits with the set-id
    // and sticky ones.
    EXPECT_EQ(part.st_mode & 07777, 0600u) << "the incomplete file of a replacing join is private";
    EXPECT_EQ(runTo(join, 4000), std::nullopt);
    // Removed after the incomplete file was made as a replacing join's, so the absence only comes
    // to light as the join completes.
    fs::remove(job.outputPath);
    const auto failure = runTo(join);
    join.closeFiles();
    ASSERT_EQ(failure, std::nullopt);
    EXPECT_EQ(readFile(job.outputPath), joined());
    struct stat output {};
    ASSERT_EQ(::stat(job.outputPath.c_str(), &output), 0);
    // 0666 is what a new file asks for before the mask: 022 leaves 0644, 027 leaves 0640 and 002
    // leaves 0664.
    EXPECT_EQ(output.st_mode & 07777, 0666 & ~mask);
}

// The names spell the mask's last two octal digits: 027 is 23 in decimal, 23 / 8 % 8 is 2 and 23 %
// 8 is 7, giving Umask027.
INSTANTIATE_TEST_SUITE_P(Umasks, JoinStepsOutputGone, ::testing::Values(022, 027, 002), [](const auto& info) {
    return "Umask0" + std::to_string(info.param / 8 % 8) + std::to_string(info.param % 8);
});

// A digest given for the whole output, or for one input, that does not match.
struct Mismatch {
    const char* name;
    // The input's index from 0, or nullopt for the whole output.
    std::optional<std::size_t> input;
    Next failsAt;
};

class JoinStepsMismatch : public JoinSteps, public ::testing::WithParamInterface<Mismatch> {};

TEST_P(JoinStepsMismatch, FailsBeforeTheRenameAndTheOutputKeepsItsBytes) {
    const Mismatch& m = GetParam();
    makeInputs({Join::BlockSize * 2 + 1, 777}, dir.path());
    // A well-formed SHA256 of different content, so it is the comparison that fails and not the
    // reading of the value.
    job.verification.digests.push_back(Verification{
        m.input, DigestKind::Sha256, hexOf(DigestKind::Sha256, "other bytes"), "SHA256SUMS, line 1"});
    Join join(job);
    open(join);
    const auto failure = runTo(join);
    ASSERT_TRUE(failure);
    EXPECT_EQ(steps.back(), m.failsAt);
    // A wrong input is blamed on that input's path, a wrong whole on the output's path, although
    // the output itself was never touched.
    EXPECT_EQ(failure->file, m.input ? job.inputs[*m.input] : job.outputPath);
    EXPECT_THAT(failure->reason, HasSubstr("SHA256SUMS, line 1"));
    join.closeFiles();
    EXPECT_EQ(readFile(job.outputPath), OldImage);
    EXPECT_TRUE(join.partFileLeft());
    EXPECT_TRUE(fs::exists(join.partPath()));
    EXPECT_TRUE(join.verified().empty());
}

// An input's digest is settled as that input ends, the whole output's only at completion. The 0 is
// the first input's index and not an absent value.
INSTANTIATE_TEST_SUITE_P(Cases, JoinStepsMismatch,
                         ::testing::Values(Mismatch{"WholeOutput", std::nullopt, Next::CompleteOutput},
                                           Mismatch{"FirstInput", 0, Next::EndInput},
                                           Mismatch{"SecondInput", 1, Next::EndInput}),
                         [](const auto& info) { return info.param.name; });

TEST_F(JoinSteps, MatchingDigestsAreToldOnceTheOutputIsComplete) {
    makeInputs({Join::BlockSize + 3, 10}, dir.path());
    job.verification.digests.push_back(Verification{
        std::nullopt, DigestKind::Sha256, hexOf(DigestKind::Sha256, joined()), "SHA256SUMS, line 2"});
    // Asks for a digest to be computed and handed back with nothing to compare it to, so it adds
    // no entry to verified().
    job.verification.outputDigests = {DigestKind::Md5};
    Join join(job);
    open(join);
    EXPECT_EQ(runTo(join), std::nullopt);
    join.closeFiles();
    EXPECT_EQ(readFile(job.outputPath), joined());
    ASSERT_EQ(join.verified().size(), 1u);
    EXPECT_THAT(join.verified()[0], HasSubstr("SHA256SUMS, line 2"));
    EXPECT_EQ(join.outputDigests().at(DigestKind::Md5), hexOf(DigestKind::Md5, joined()));
}

// A small filesystem of its own, mounted for one test and unmounted however it ends.
class SmallTmpfs final {
public:
    // A failure to mount is kept as text and not thrown, so the test can skip itself with the
    // reason.
    explicit SmallTmpfs(const fs::path& at) : m_dir(at) {
        fs::create_directory(m_dir);
        if (::geteuid() != 0)
            m_unavailable = "mounting a small tmpfs needs root";
        else if (::mount("tmpfs", m_dir.c_str(), "tmpfs", 0, "size=1m") != 0)
            m_unavailable = "a small tmpfs cannot be mounted here: " + errorText(errno);
    }
    ~SmallTmpfs() {
        // A plain unmount fails while something on the filesystem is still in use; the lazy one
        // then detaches it from the tree at once and lets it go when the last use ends.
        if (m_unavailable.empty() && ::umount2(m_dir.c_str(), 0) != 0)
            ::umount2(m_dir.c_str(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    // Why it is not mounted; empty once it is.
    const std::string& unavailable() const { return m_unavailable; }
    const fs::path& dir() const { return m_dir; }

private:
    fs::path m_dir;
    // Doubles as the mounted flag: the destructor unmounts only while this is empty.
    std::string m_unavailable;
};

TEST_F(JoinSteps, AFullTargetFailsTheCopyNamingTheOutputAndTheOldOutputStays) {
    // Declared before the Join, so it is destroyed after it and the unmount comes once the Join is
    // gone. The folder around it belongs to the fixture and outlives both.
    SmallTmpfs small(dir.path() / "small");
    if (!small.unavailable().empty())
        GTEST_SKIP() << small.unavailable();
    // The inputs stay in dir and only the output goes onto the 1 MiB filesystem. One input of 600
    // KiB fits there; the two need 1200 KiB against 1024, so space runs out while the second is
    // copied.
    makeInputs({600 << 10, 600 << 10}, small.dir());
    Join join(job);
    open(join);
    const auto failure = runTo(join);
    ASSERT_TRUE(failure);
    EXPECT_EQ(steps.back(), Next::CopyBlock);
    EXPECT_EQ(failure->file, job.outputPath);
    EXPECT_EQ(failure->reason, errorText(ENOSPC));
    join.closeFiles();
    EXPECT_EQ(readFile(job.outputPath), OldImage);
    EXPECT_TRUE(join.partFileLeft());
    ASSERT_TRUE(join.partIdentity());
    EXPECT_EQ(removeIncompletePart(join.partPath(), *join.partIdentity()).kind, PartRemoval::Removed);
    EXPECT_FALSE(fs::exists(join.partPath()));
}

} // namespace
