// Digests checked while the join copies: a part found damaged fails the join at that part, an image that
// does not match never takes the output's name, and what matched is told.
#include "core/join/join_worker.h"

#include "digest_hex.h"
#include "temp_dir.h"
#include "wait_until.h"

#include <cstdio>
#include <filesystem>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace velkor;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using velkor::testing::hexOf;
using velkor::testing::randomBytes;
using velkor::testing::readFile;
using velkor::testing::sha256Of;
using velkor::testing::TempDir;
using velkor::testing::waitUntil;
using velkor::testing::writeFile;

namespace {

// Runs a whole join through JoinWorker with digests to check, and looks at the outcome, the
// failure, what was reported as verified and the file left under the output's name. SetUp writes
// three parts and an old output and fills job; a test adds its digests, or spoils the inputs, and
// calls run, which starts a new worker and waits for its end. The worker stays in the fixture
// afterwards, so its results can be read and its incomplete file removed. Some tests change job
// and call run a second time.
class VerifiedJoin : public ::testing::Test {
protected:
    void SetUp() override {
        for (std::size_t i = 0; i < 3; ++i) {
            // Each part is two full blocks and a tail, of 7, 1007 and 2007 bytes, so hashing has
            // to carry over block borders, and no two parts have the same length.
            parts.push_back(randomBytes(2 * JoinWorker::BlockSize + 1000 * i + 7, 60 + i));
            writeFile(dir.file("p" + std::to_string(i)), parts.back());
            job.inputs.push_back(dir.file("p" + std::to_string(i)));
        }
        writeFile(dir.file("out.iso"), "the user's old image");
        job.outputPath = dir.file("out.iso");
        // The output already exists, so the join has to be told to replace it.
        job.existing = ExistingOutput::Replace;
    }

    // Returns the outcome once the worker has finished. The callbacks refer to locals of this
    // function, so it must not return while they can still be called.
    JoinOutcome run(bool pauseAtSecondInput = false) {
        std::promise<void> ended;
        JoinCallbacks callbacks;
        // Pausing as the second input begins stops the join with the first part already hashed and
        // more to come, so the digests have to survive the break.
        callbacks.fileBegins = [&](std::size_t index, const std::string&) {
            if (pauseAtSecondInput && index == 1)
                worker->pause();
        };
        callbacks.failed = [&](const FileFailure& e) { error = e; };
        callbacks.ended = [&] { ended.set_value(); };
        // Replaces the worker of an earlier run in the same test. The callbacks look the pointer
        // up when called, so it is set before start.
        worker = std::make_unique<JoinWorker>(callbacks);
        EXPECT_TRUE(worker->start(job));
        if (pauseAtSecondInput) {
            EXPECT_TRUE(waitUntil([&] { return worker->isPaused(); }));
            // Read only once the worker reports itself paused, as the count could still be moving
            // before that.
            const auto held = worker->bytesCopied();
            std::this_thread::sleep_for(20ms);
            EXPECT_EQ(worker->bytesCopied(), held) << "a pause must hold while hashing";
            worker->resume();
        }
        EXPECT_TRUE(velkor::testing::readyWithin(ended.get_future(), 60s));
        // The ended callback only says that the end was reached; wait comes before the outcome is
        // read and the locals go away.
        worker->wait();
        return worker->outcome();
    }

    TempDir dir;
    std::vector<std::string> parts;
    JoinJob job;
    std::unique_ptr<JoinWorker> worker;
    // Set by the failed callback and not cleared by a later run, so success is judged by the
    // outcome run returns.
    std::optional<FileFailure> error;
};

TEST_F(VerifiedJoin, MatchingValuesAreToldAndTheDigestsAskedForAreHandedBack) {
    // The first value is for the input at index 1, which the report below calls input 2, as it
    // counts from 1; nullopt stands for the joined image.
    job.verification.digests = {
        {1, DigestKind::Sha256, sha256Of(parts[1]), "SHA256SUMS, line 2"},
        {std::nullopt, DigestKind::Sha256, sha256Of(parts[0] + parts[1] + parts[2]), "SHA256SUMS, line 4"}};
    // SHA256 is both compared and asked for, MD5 only asked for: both come back from
    // outputDigests, while verified tells of the comparisons alone.
    job.verification.outputDigests = {DigestKind::Sha256, DigestKind::Md5};
    ASSERT_EQ(run(true), JoinOutcome::Completed) << (error ? error->message() : "");
    const std::string joined = parts[0] + parts[1] + parts[2];
    EXPECT_TRUE(readFile(dir.file("out.iso")) == joined);
    EXPECT_THAT(worker->verified(), ElementsAre("SHA256 of input 2 (SHA256SUMS, line 2)",
                                                "SHA256 of the image (SHA256SUMS, line 4)"));
    const auto digests = worker->outputDigests();
    EXPECT_EQ(digests.at(DigestKind::Sha256), sha256Of(joined));
    // Computed here directly over the joined bytes, apart from the join's own block-by-block run.
    Digest md5(DigestKind::Md5);
    md5.update(joined.data(), joined.size());
    EXPECT_EQ(digests.at(DigestKind::Md5), md5.hex());
}

TEST_F(VerifiedJoin, ADamagedPartFailsTheJoinAtThatPartAndTheOldOutputStays) {
    job.verification.digests = {{1, DigestKind::Sha256, sha256Of(parts[1]), "disc.sha256, line 2"}};
    std::string damaged = parts[1];
    // Flips a single bit and keeps the length, so nothing about the file's size hints at the
    // damage.
    damaged[5000] = static_cast<char>(damaged[5000] ^ 0x10);
    writeFile(job.inputs[1], damaged);
    ASSERT_EQ(run(), JoinOutcome::Failed);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->file, job.inputs[1]);
    EXPECT_THAT(error->reason, HasSubstr("its SHA256 is " + sha256Of(damaged)));
    EXPECT_THAT(error->reason, HasSubstr("but disc.sha256, line 2 gives " + sha256Of(parts[1])));
    // The damaged part is copied in full before its digest can be known, so the count stands at
    // the first two parts together.
    EXPECT_EQ(worker->bytesCopied(), static_cast<std::int64_t>(parts[0].size() + parts[1].size()))
        << "the third part was read after the damage was found";
    EXPECT_EQ(readFile(dir.file("out.iso")), "the user's old image");
    EXPECT_TRUE(error->partFileLeft);
    EXPECT_EQ(worker->removePartFile().kind, PartRemoval::Removed);
}

TEST_F(VerifiedJoin, PartsJoinedOutOfOrderNeverTakeTheOutputsName) {
    job.verification.digests = {
        {std::nullopt, DigestKind::Sha256, sha256Of(parts[0] + parts[1] + parts[2]), "SHA256SUMS, line 1"}};
    // Each part is intact and the total length is unchanged; only the digest of the whole can show
    // the wrong order.
    std::swap(job.inputs[1], job.inputs[2]);
    ASSERT_EQ(run(), JoinOutcome::Failed);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->file, dir.file("out.iso"));
    EXPECT_THAT(error->reason, HasSubstr("the joined image's SHA256 is"));
    EXPECT_THAT(error->reason, HasSubstr("SHA256SUMS, line 1"));
    EXPECT_EQ(readFile(dir.file("out.iso")), "the user's old image");
    EXPECT_TRUE(worker->verified().empty());
}

// A digest of 64 characters that nothing names is SHA256 or BLAKE2b-256: the value computed decides, and
// the one that gave it is told. Neither giving it fails the join, naming both.
TEST_F(VerifiedJoin, ADigestOfALengthSeveralAlgorithmsShareIsTheOneThatMatches) {
    // Passed below as a further algorithm for a value listed as SHA256. The input's value really
    // is SHA256, the image's really BLAKE2b-256, so one run takes both ways.
    const DigestKind blake256 = *DigestKind::blake2b(256);
    const std::string joined = parts[0] + parts[1] + parts[2];
    job.verification.digests = {
        {0, DigestKind::Sha256, sha256Of(parts[0]), "checksums.txt, line 1", {blake256}},
        {std::nullopt, DigestKind::Sha256, hexOf(blake256, joined), "checksums.txt, line 2", {blake256}}};
    ASSERT_EQ(run(), JoinOutcome::Completed) << (error ? error->message() : "");
    EXPECT_THAT(worker->verified(), ElementsAre("SHA256 of input 1 (checksums.txt, line 1)",
                                                "BLAKE2b-256 of the image (checksums.txt, line 2)"));
    // In the same order as verified: the listed kind for the input, the alternative for the image.
    EXPECT_THAT(worker->matched(), ElementsAre(DigestKind::Sha256, blake256));

    // 64 characters fit either algorithm in length, but the value equals neither digest, so the
    // failure has to give both computed values.
    job.verification.digests = {
        {std::nullopt, DigestKind::Sha256, std::string(64, 'a'), "checksums.txt, line 2", {blake256}}};
    ASSERT_EQ(run(), JoinOutcome::Failed);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->reason, "the joined image's SHA256 is " + sha256Of(joined) + " and its BLAKE2b-256 is " +
                                 hexOf(blake256, joined) + ", but checksums.txt, line 2 gives " +
                                 std::string(64, 'a'));
}

// Total Commander's record gives the size too: a CRC32 that happens to match does not make up for it.
TEST_F(VerifiedJoin, ASizeTheListGivesIsCheckedWithTheDigest) {
    const std::string joined = parts[0] + parts[1] + parts[2];
    // The CRC32 is the true one and the size is one byte too large, so the size alone can fail
    // this join. The empty braces give no alternative algorithms.
    job.verification.digests = {{std::nullopt,
                                 DigestKind::Crc32,
                                 hexOf(DigestKind::Crc32, joined),
                                 "disc.crc, line 3",
                                 {},
                                 static_cast<std::int64_t>(joined.size()) + 1}};
    ASSERT_EQ(run(), JoinOutcome::Failed);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->reason, "the joined image holds " + std::to_string(joined.size()) +
                                 " bytes, but disc.crc, line 3 gives " + std::to_string(joined.size() + 1));
    // The same entry with the true size now passes, which shows that the size was the only thing
    // wrong.
    job.verification.digests[0].size = static_cast<std::int64_t>(joined.size());
    ASSERT_EQ(run(), JoinOutcome::Completed) << (error ? error->message() : "");
}

// An untouched verification in job is valid: the join completes as usual and both reports stay
// empty.
TEST_F(VerifiedJoin, WithNothingToVerifyNothingIsTold) {
    ASSERT_EQ(run(), JoinOutcome::Completed);
    EXPECT_TRUE(worker->verified().empty());
    EXPECT_TRUE(worker->outputDigests().empty());
}

} // namespace
