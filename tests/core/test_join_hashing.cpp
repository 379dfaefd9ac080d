// The bytes of a verified join are hashed on a thread of their own: what a join finds is what it found
// when it hashed as it copied, a value that fails is still known before the rename, and a pause, a stop
// and a priority reach that thread too.
#include "core/join/join_worker.h"

#include "as_nobody.h"
#include "digest_hex.h"
#include "join_worker_access.h"
#include "temp_dir.h"
#include "wait_until.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace velkor;
using velkor::testing::JoinWorkerAccess;
using velkor::testing::randomBytes;
using velkor::testing::readFile;
using velkor::testing::sha256Of;
using velkor::testing::TempDir;
using velkor::testing::waitUntil;
using velkor::testing::writeFile;

namespace {

// Another reader of the joined bytes, as a check of what the image holds would be: it fails at the end of
// one input, or once it has seen a given number of bytes.
class FailingConsumer : public StreamConsumer {
public:
    FailingConsumer(std::optional<std::size_t> failAtEndOf, std::optional<std::int64_t> failAfter)
        : m_failAtEndOf(failAtEndOf), m_failAfter(failAfter) {}
    void beginInput(std::size_t) override {}
    void feed(const unsigned char*, std::size_t size) override {
        m_fed += static_cast<std::int64_t>(size);
        if (m_failAfter && m_fed >= *m_failAfter && !m_failed)
            m_failed = VerificationFailure{std::nullopt, "the image's own list does not match it"};
    }
    std::optional<VerificationFailure> endInput(std::size_t index) override {
        if (m_failAtEndOf == index)
            return VerificationFailure{index, "a file inside the image ends in this part and differs"};
        return std::nullopt;
    }
    std::optional<VerificationFailure> failedSoFar() const override { return m_failed; }
    std::optional<VerificationFailure> endOutput() override { return m_failed; }
    std::vector<std::string> verified() const override { return {"the image's own list"}; }

private:
    std::optional<std::size_t> m_failAtEndOf;
    std::optional<std::int64_t> m_failAfter;
    std::int64_t m_fed = 0;
    std::optional<VerificationFailure> m_failed;
};

// A reader that holds the hashing thread at its first bytes until let go, and counts what it was fed.
struct Gate final {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool reached = false;
    bool ended = false;
    std::int64_t fed = 0;

    void letGo() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        changed.notify_all();
    }
    bool wasReached() {
        std::lock_guard lock(mutex);
        return reached;
    }
    std::int64_t bytesFed() {
        std::lock_guard lock(mutex);
        return fed;
    }
};

class GatedConsumer final : public StreamConsumer {
public:
    explicit GatedConsumer(Gate& gate) : m_gate(gate) {}
    void beginInput(std::size_t) override {}
    void feed(const unsigned char*, std::size_t size) override {
        std::unique_lock lock(m_gate.mutex);
        m_gate.reached = true;
        m_gate.changed.wait(lock, [this] { return m_gate.open; });
        m_gate.fed += static_cast<std::int64_t>(size);
    }
    std::optional<VerificationFailure> endInput(std::size_t) override { return std::nullopt; }
    std::optional<VerificationFailure> failedSoFar() const override { return std::nullopt; }
    std::optional<VerificationFailure> endOutput() override {
        std::lock_guard lock(m_gate.mutex);
        m_gate.ended = true;
        return std::nullopt;
    }
    std::vector<std::string> verified() const override { return {}; }

private:
    Gate& m_gate;
};

class JoinHashing : public ::testing::Test {
protected:
    void makeParts(std::size_t count, std::size_t size) {
        for (std::size_t i = 0; i < count; ++i) {
            parts.push_back(randomBytes(size + 4099 * i, 80 + static_cast<unsigned>(i)));
            writeFile(dir.file("p" + std::to_string(i)), parts.back());
            job.inputs.push_back(dir.file("p" + std::to_string(i)));
        }
        writeFile(dir.file("out.iso"), "the user's old image");
        job.outputPath = dir.file("out.iso");
    }
    std::string joined() const {
        std::string all;
        for (const std::string& part : parts)
            all += part;
        return all;
    }
    // Starts the join and waits for its end.
    JoinOutcome run() {
        std::promise<void> ended;
        JoinCallbacks callbacks;
        callbacks.failed = [&](const FileFailure& e) { error = e; };
        callbacks.ended = [&] { ended.set_value(); };
        worker = std::make_unique<JoinWorker>(callbacks);
        EXPECT_TRUE(worker->start(job));
        EXPECT_TRUE(velkor::testing::readyWithin(ended.get_future()));
        worker->wait();
        return worker->outcome();
    }

    // Starts a join whose hashing `gate` holds at its first bytes; ready once the join has ended.
    std::future<void> startHeldBy(Gate& gate) {
        job.verification.outputDigests = {DigestKind::Sha256};
        job.consumers = {[&gate] { return std::make_unique<GatedConsumer>(gate); }};
        JoinCallbacks callbacks;
        callbacks.ended = [this] { joinEnded.set_value(); };
        worker = std::make_unique<JoinWorker>(callbacks);
        EXPECT_TRUE(worker->start(job));
        EXPECT_TRUE(waitUntil([&] { return gate.wasReached(); }));
        return joinEnded.get_future();
    }

    TempDir dir;
    std::vector<std::string> parts;
    JoinJob job;
    std::unique_ptr<JoinWorker> worker;
    std::optional<FileFailure> error;
    std::promise<void> joinEnded;
};

// What the verifier and the other reader say when fed the same bytes in order on one thread, as the join
// fed them before it hashed on a thread of its own: the first failure, and the input it names.
std::optional<VerificationFailure> inlineFailure(const JoinJob& job, const std::vector<std::string>& parts) {
    JoinVerifier verifier(job.verification);
    std::vector<std::unique_ptr<StreamConsumer>> others;
    for (const auto& make : job.consumers)
        others.push_back(make());
    std::vector<StreamConsumer*> all{&verifier};
    for (const auto& other : others)
        all.push_back(other.get());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        for (StreamConsumer* c : all)
            c->beginInput(i);
        for (std::size_t at = 0; at < parts[i].size(); at += Join::BlockSize) {
            const auto size = std::min(Join::BlockSize, parts[i].size() - at);
            for (StreamConsumer* c : all)
                c->feed(reinterpret_cast<const unsigned char*>(parts[i].data() + at), size);
            for (StreamConsumer* c : all) {
                if (auto failed = c->failedSoFar())
                    return failed;
            }
        }
        for (StreamConsumer* c : all) {
            if (auto failed = c->endInput(i))
                return failed;
        }
    }
    for (StreamConsumer* c : all) {
        if (auto failed = c->endOutput())
            return failed;
    }
    return std::nullopt;
}

struct HashingFailureCase {
    const char* name;
    std::function<void(JoinJob&, const std::vector<std::string>& parts)> arrange;
};

class JoinHashingFailure : public JoinHashing, public ::testing::WithParamInterface<HashingFailureCase> {};

TEST_P(JoinHashingFailure, IsTheOneHashingAsItCopiedFoundAndComesBeforeTheRename) {
    makeParts(3, 5 * Join::BlockSize + 1234);
    GetParam().arrange(job, parts);
    const auto expected = inlineFailure(job, parts);
    ASSERT_TRUE(expected) << "the case must fail";
    ASSERT_EQ(run(), JoinOutcome::Failed);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->file, expected->input ? job.inputs[*expected->input] : job.outputPath);
    EXPECT_EQ(error->reason, expected->reason);
    EXPECT_TRUE(error->failedVerification);
    EXPECT_EQ(readFile(dir.file("out.iso")), "the user's old image");
    EXPECT_TRUE(error->partFileLeft);
    EXPECT_TRUE(worker->verified().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JoinHashingFailure,
    ::testing::Values(
        HashingFailureCase{"TheLastInputsDigest",
                           [](JoinJob& job, const std::vector<std::string>& parts) {
                               job.verification.digests = {
                                   {0, DigestKind::Sha256, sha256Of(parts[0]), "SHA256SUMS, line 1"},
                                   {2, DigestKind::Sha256, sha256Of(parts[1]), "SHA256SUMS, line 3"}};
                           }},
        HashingFailureCase{"TheWholeOutputsDigest",
                           [](JoinJob& job, const std::vector<std::string>& parts) {
                               job.verification.digests = {{std::nullopt, DigestKind::Sha256,
                                                            sha256Of(parts[0] + parts[2] + parts[1]),
                                                            "SHA256SUMS, line 1"}};
                           }},
        // Nothing in the plan waits for this input's end: the verdict must still come before the rename.
        HashingFailureCase{"AnotherReaderAtTheLastInputsEnd",
                           [](JoinJob& job, const std::vector<std::string>&) {
                               job.verification.outputDigests = {DigestKind::Md5};
                               job.consumers = {
                                   [] { return std::make_unique<FailingConsumer>(2, std::nullopt); }};
                           }},
        HashingFailureCase{"AnotherReaderBeforeTheEnd",
                           [](JoinJob& job, const std::vector<std::string>& parts) {
                               const auto at = static_cast<std::int64_t>(parts[0].size() + 1000);
                               job.consumers = {
                                   [at] { return std::make_unique<FailingConsumer>(std::nullopt, at); }};
                           }},
        HashingFailureCase{"ADigestBeforeAnotherReader",
                           [](JoinJob& job, const std::vector<std::string>& parts) {
                               job.verification.digests = {
                                   {1, DigestKind::Sha256, sha256Of(parts[0]), "disc.sha256, line 2"}};
                               job.consumers = {
                                   [] { return std::make_unique<FailingConsumer>(2, std::nullopt); }};
                           }}),
    [](const auto& info) { return std::string(info.param.name); });

// The copy may run ahead of the hashing only by its lead: with the hashing held, it waits, and a stop then
// ends both threads, the bytes not yet fed dropped and the output left as it was.
TEST_F(JoinHashing, AStopWhileTheHashingIsBehindEndsBothAndDropsWhatWasNotFed) {
    makeParts(2, 200 * Join::BlockSize);
    Gate gate;
    job.verification.outputDigests = {DigestKind::Sha256};
    job.consumers = {[&gate] { return std::make_unique<GatedConsumer>(gate); }};
    job.hashingLead = 16 * Join::BlockSize;
    worker = std::make_unique<JoinWorker>();
    ASSERT_TRUE(worker->start(job));
    ASSERT_TRUE(waitUntil([&] { return gate.wasReached(); }));
    // However long it is given, the copy stays within the lead (blocks the kernel copied, each handed with
    // up to three neighbours) or the ring's slots (blocks the copy read itself) of what the hashing took.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::int64_t bound =
        std::max(job.hashingLead + static_cast<std::int64_t>(2 * 4 * Join::BlockSize),
                 static_cast<std::int64_t>((HashingWorker::Slots + 1) * Join::BlockSize));
    EXPECT_LE(worker->bytesCopied(), bound);

    std::thread stopper([&] { worker->stop(); });
    ASSERT_TRUE(waitUntil([&] { return JoinWorkerAccess::stopAsked(*worker); }));
    gate.letGo();
    stopper.join();
    EXPECT_EQ(worker->outcome(), JoinOutcome::Stopped);
    EXPECT_EQ(JoinWorkerAccess::hashingThreadId(*worker), 0);
    EXPECT_LE(worker->bytesCopied(), bound + static_cast<std::int64_t>(Join::BlockSize));
    EXPECT_LT(gate.bytesFed(), worker->bytesTotal());
    {
        std::lock_guard lock(gate.mutex);
        EXPECT_FALSE(gate.ended) << "a stopped join judged its output";
    }
    EXPECT_EQ(readFile(dir.file("out.iso")), "the user's old image");
    worker->wait();
    EXPECT_EQ(worker->removePartFile().kind, PartRemoval::Removed);
}

// A pause holds the copy between blocks and the hashing between two pieces, however far behind it is: a
// paused join takes no processor time. Once resumed, the join goes on to the same digest.
TEST_F(JoinHashing, APauseHoldsTheCopyAndTheHashing) {
    makeParts(2, 40 * Join::BlockSize);
    job.hashingLead = 16 * Join::BlockSize;
    Gate gate;
    std::future<void> end = startHeldBy(gate);
    // The copy waits for the hashing's room, so the pause takes hold once the hashing goes on.
    worker->pause();
    gate.letGo();
    ASSERT_TRUE(waitUntil([&] { return worker->isPaused(); }));
    const std::int64_t held = worker->bytesCopied();
    EXPECT_LT(held, worker->bytesTotal());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::int64_t fed = gate.bytesFed();
    EXPECT_LT(fed, held) << "the hashing caught up with the paused copy";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(gate.bytesFed(), fed) << "the hashing went on while paused";
    EXPECT_EQ(worker->bytesCopied(), held);
    worker->resume();
    ASSERT_TRUE(velkor::testing::readyWithin(end));
    worker->wait();
    ASSERT_EQ(worker->outcome(), JoinOutcome::Completed);
    EXPECT_EQ(gate.bytesFed(), worker->bytesTotal());
    EXPECT_EQ(worker->outputDigests().at(DigestKind::Sha256), sha256Of(joined()));
    EXPECT_TRUE(readFile(dir.file("out.iso")) == joined());
}

// A disk that stalls the copy's writes must find the hashing busy with what the copy did before: the kernel's
// copy runs ahead of a held hashing thread by far more than the ring's slots, to the end of a small set,
// and the join still waits for every byte to be fed before the output takes its name.
TEST_F(JoinHashing, TheKernelsCopyRunsAheadOfTheHashingByItsLead) {
    makeParts(2, 100 * Join::BlockSize);
    Gate gate;
    std::future<void> end = startHeldBy(gate);
    if (!waitUntil([&] { return worker->bytesCopied() == worker->bytesTotal(); })) {
        gate.letGo();
        GTEST_SKIP() << "the kernel does not copy between these files here; the copy read "
                     << worker->bytesCopied() << " bytes itself";
    }
    EXPECT_EQ(readFile(dir.file("out.iso")), "the user's old image");
    gate.letGo();
    ASSERT_TRUE(velkor::testing::readyWithin(end));
    worker->wait();
    ASSERT_EQ(worker->outcome(), JoinOutcome::Completed);
    EXPECT_EQ(gate.bytesFed(), worker->bytesTotal());
    EXPECT_EQ(worker->outputDigests().at(DigestKind::Sha256), sha256Of(joined()));
}

// The bytes reach the hashing thread two ways: read back from the output after the kernel copied them,
// or from the ring's own buffer when the copy read them itself (between filesystems the kernel will not
// copy across). Both give the join's digest and what another reader says it matched.
class JoinHashingPaths : public JoinHashing, public ::testing::WithParamInterface<const char*> {};

TEST_P(JoinHashingPaths, GiveTheDigestOfTheWholeOutput) {
    const std::filesystem::path partsFolder = GetParam();
    if (!std::filesystem::is_directory(partsFolder))
        GTEST_SKIP() << partsFolder << " is missing here";
    TempDir source(partsFolder);
    makeParts(3, 7 * Join::BlockSize + 17);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        job.inputs[i] = source.file("p" + std::to_string(i));
        writeFile(job.inputs[i], parts[i]);
    }
    job.verification.digests = {{1, DigestKind::Sha256, sha256Of(parts[1]), "SHA256SUMS, line 2"},
                                {std::nullopt, DigestKind::Sha256, sha256Of(joined()), "SHA256SUMS, line 4"}};
    job.consumers = {[] { return std::make_unique<FailingConsumer>(std::nullopt, std::nullopt); }};
    ASSERT_EQ(run(), JoinOutcome::Completed) << (error ? error->message() : "");
    EXPECT_TRUE(readFile(dir.file("out.iso")) == joined());
    EXPECT_EQ(worker->verified(),
              (std::vector<std::string>{"SHA256 of input 2 (SHA256SUMS, line 2)",
                                        "SHA256 of the image (SHA256SUMS, line 4)", "the image's own list"}));
}

INSTANTIATE_TEST_SUITE_P(Folders, JoinHashingPaths, ::testing::Values("/tmp", "/dev/shm"),
                         [](const auto& info) {
                             return std::string(info.index == 0 ? "Beside" : "FromRam");
                         });

// A priority given to a running join reaches its hashing thread too, also when an ordinary user moves back
// up and the copy goes on in a fresh thread.
// A reader of the bytes with a thread of its own, as the check inside an image: the level of the thread
// that last asked it to follow.
class FollowingConsumer final : public FailingConsumer {
public:
    explicit FollowingConsumer(std::atomic<int>& level)
        : FailingConsumer(std::nullopt, std::nullopt), m_level(level) {}
    void followCallingThread() override {
        const auto tag = threadPriority(::gettid());
        m_level = tag ? static_cast<int>(*tag) : -1;
    }

private:
    std::atomic<int>& m_level;
};

TEST(JoinHashingPriority, FollowsTheCopyingThreadDownAndBackUp) {
    using velkor::testing::Nobody;
    TempDir dir;
    const std::string one = randomBytes(6 * JoinWorker::BlockSize + 3, 12);
    writeFile(dir.file("one"), one);
    if (::geteuid() == 0) {
        for (const char* name : {"", "one"})
            ASSERT_EQ(::chown((dir.path() / name).c_str(), Nobody, Nobody), 0);
    }
    const int result = velkor::testing::runAsNobody([&] {
        JoinWorker worker;
        JoinJob job;
        job.inputs = {dir.file("one")};
        job.outputPath = dir.file("out");
        job.verification.outputDigests = {DigestKind::Sha256};
        std::atomic<int> followed{-2};
        job.consumers = {[&followed] { return std::make_unique<FollowingConsumer>(followed); }};
        JoinWorkerAccess::holdAt(worker, 2 * JoinWorker::BlockSize);
        if (!worker.start(job) || !waitUntil([&] { return JoinWorkerAccess::isHeld(worker); }))
            return 3;
        int step = 0;
        for (auto tag : {PriorityTag::BelowNormal, PriorityTag::Idle, PriorityTag::Normal}) {
            ++step;
            if (worker.setPriority(tag))
                return 10 + step;
            if (!waitUntil([&] {
                    const pid_t tid = JoinWorkerAccess::hashingThreadId(worker);
                    return tid != 0 && threadPriority(tid) == tag;
                }))
                return 20 + step;
            if (!waitUntil([&] { return followed == static_cast<int>(tag); }))
                return 40 + step;
        }
        JoinWorkerAccess::holdAt(worker, std::nullopt);
        worker.wait();
        if (worker.outcome() != JoinOutcome::Completed)
            return 30;
        return worker.outputDigests().at(DigestKind::Sha256) == sha256Of(one) ? 0 : 31;
    });
    if (result == velkor::testing::NobodyUnarranged)
        GTEST_SKIP() << "cannot become user nobody here";
    EXPECT_EQ(result, 0) << "3: not held, 10+n: level n refused, 20+n: not on the hashing thread, 30: join "
                            "did not complete, 31: wrong digest, 40+n: the reader's own threads not asked "
                            "to follow from level n";
}

} // namespace
