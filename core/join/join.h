#pragma once

#include "core/base/file_failure.h"
#include "core/base/file_identity.h"
#include "core/base/posix_file.h"
#include "core/join/block_copier.h"
#include "core/join/hashing_worker.h"
#include "core/join/part_file.h"
#include "core/join/thread_priority.h"
#include "core/verify/join_verification.h"
#include "core/verify/stream_consumer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velkor {

// What one join copies and where.
struct JoinJob final {
    std::vector<std::string> inputs;
    // Each input as it was listed (none: it was missing then). The join fails naming the file when what it
    // opens is not that file any more. Empty: nothing to compare with.
    std::vector<std::optional<FileStamp>> listed;
    std::string outputPath;
    ExistingOutput existing = ExistingOutput::Replace;
    // Applied by the thread that runs the join before it creates anything; a refusal fails the join.
    std::optional<PriorityTag> priority;
    // Checked as the bytes pass: a value that does not match fails the join at that input, or before the
    // output takes its name.
    VerificationPlan verification;
    // More readers of the joined bytes, each made as the join starts (a check of what the image holds):
    // fed after the plan's own, and their failures fail the join alike.
    std::vector<std::function<std::unique_ptr<StreamConsumer>()>> consumers;
    // How far the copy may run ahead of the hashing, in bytes the kernel copied.
    std::int64_t hashingLead = HashingWorker::defaultLead();
};

// What the join of `job` would refuse as it starts, in its words, found without writing anything: the
// output resolved, its incomplete file, and each input opened and locked as the join opens it.
std::optional<FileFailure> probeJoin(const JoinJob& job);

// One join as steps taken one after another on one thread: the inputs copied, whole and in order, end to
// end into the incomplete file in blocks of at most BlockSize bytes, verified as they pass, and the file
// renamed over the output once every byte is written and flushed. An existing output stays as it was until
// then. Each step returns its failure, naming the file and the reason; after one, only closeFiles() is left.
// Whoever drives it decides when to pause or stop between two steps. The bytes are verified on a hashing
// thread of the join's own (HashingWorker), started from the thread that opens the target.
class Join final {
public:
    // A multiple of 4,096, so that copy-on-write filesystems can share the copied blocks.
    static constexpr std::size_t BlockSize = 61440;
    // Calls that end at multiples of 32 KiB leave the page cache in large aligned pieces, which the
    // write-back to disk takes faster than the pieces 61,440-byte calls leave (bench/README.md).
    static constexpr std::int64_t CallAlignment = 32768;

    // The step that comes next, once the target is open.
    enum class Next { BeginInput, CopyBlock, EndInput, CompleteOutput };

    explicit Join(JoinJob job);
    // The copier shows the bytes to our own verifier: the object stays where it was made.
    Join(const Join&) = delete;
    Join& operator=(const Join&) = delete;

    // Counts the total, resolves the output's place and refuses an input that is the output, before
    // anything is created.
    std::optional<FileFailure> prepare();
    // Creates (or takes over) the incomplete file beside the output, locked and marked.
    std::optional<FileFailure> openTarget();

    Next next() const;
    // Opens input index(): still the file that was listed, a regular file, not the output.
    std::optional<FileFailure> beginInput();
    // Copies one block of the open input, cut to end at a multiple of CallAlignment of the output where
    // it does not end the input. A stopAt past bytesCopied() cuts the block so that the copy stops at that
    // very byte of the output; none, or one already reached, bounds nothing.
    std::optional<FileFailure> copyBlock(std::optional<std::int64_t> stopAt = std::nullopt);
    // After the input's last byte: it did not change while read, and its values matched.
    std::optional<FileFailure> endInput();
    // After the last input: the checks over the whole output, the flush and the rename over it.
    std::optional<FileFailure> completeOutput();
    // Closes both files, whatever came before, and ends the hashing thread; the incomplete file is then
    // named where it is now.
    void closeFiles();

    // Starts the hashing thread again from the calling one, which has the priority it should take.
    void restartHashing();
    // Lets the hashing thread feed all it was handed while the copy waits (a test's hold).
    void letHashingCatchUp();
    // Holds the hashing thread too, or lets it go on (a pause).
    void holdHashing(bool held);
    // The hashing thread; 0 when the join verifies nothing or has ended.
    pid_t hashingThreadId() const { return m_hasher ? m_hasher->threadId() : 0; }

    const JoinJob& job() const { return m_job; }
    // The input being copied, or the next one.
    std::size_t index() const { return m_index; }
    std::int64_t bytesCopied() const { return m_bytesCopied; }
    // What the inputs weighed when listed; known once prepared.
    std::int64_t bytesTotal() const { return m_bytesTotal; }
    // Where the incomplete file is, or will be.
    const std::string& partPath() const { return m_partPath; }
    // True while this join's incomplete file exists: created or taken over, and not renamed over the output.
    bool partFileLeft() const { return m_partLeft; }
    const std::optional<FileIdentity>& partIdentity() const { return m_partIdentity; }
    // Where the write-back of the incomplete file was last started.
    std::int64_t flushedTo() const { return m_flushedTo; }
    // After a completed join: one line per value that matched, and the output digests asked for.
    // What the readers of the bytes could not check, once the output is complete.
    std::vector<std::string> notices() const;
    std::vector<std::string> verified() const;
    const std::vector<std::optional<DigestKind>>& matched() const { return m_verifier.matched(); }
    std::map<DigestKind, std::string> outputDigests() const { return m_verifier.outputDigests(); }

private:
    std::optional<FileFailure> openSource(const std::string& path, const std::optional<FileStamp>* listed);
    std::optional<FileFailure> checkUnchanged(const std::string& path) const;
    // Where the open incomplete file is now, should its name no longer lead to it.
    void followMovedPart();
    std::int64_t blockBytes(std::optional<std::int64_t> stopAt) const;
    // Hands the block just copied to the hashing thread, and says what it found failing so far.
    std::optional<FileFailure> handToHashing(std::int64_t offset, std::int64_t bytes, bool inBuffer);
    std::optional<FileFailure> hashingFailure() const;

    JoinJob m_job;
    PartFile m_part;
    std::size_t m_index = 0;
    Descriptor m_source; // open while input m_index is being copied
    FileStamp m_opened;  // that input as it was opened
    std::int64_t m_remaining = 0;
    std::int64_t m_bytesCopied = 0;
    std::int64_t m_bytesTotal = 0;
    std::int64_t m_flushedTo = 0;
    BlockCopier m_copier;
    JoinVerifier m_verifier;
    std::vector<std::unique_ptr<StreamConsumer>> m_consumers;
    // The next fragment of the implanted MD5 to end: the copy waits for its verdict there.
    std::size_t m_nextFragment = 0;
    std::string m_partPath;
    std::optional<FileIdentity> m_partIdentity;
    bool m_partLeft = false;
    // Last, so that its thread ends before what it reads goes away.
    std::unique_ptr<HashingWorker> m_hasher;
};

} // namespace velkor
