#include "core/join/join.h"

#include "core/join/output_target.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velkor {

namespace {

// Start the write-back early so that the final fsync has little left to do.
constexpr std::int64_t WriteBackStep = 32 * 1024 * 1024;

// Said alike by the join and by its probe.
constexpr const char* InputBeingWritten = "the file is being written by another join";

} // namespace

std::optional<FileFailure> probeJoin(const JoinJob& job) {
    std::string output = job.outputPath;
    if (auto refusal = resolveOutputPath(output, job.existing))
        return refusal;
    if (auto refusal = inputIsOutputRefusal(job.inputs, output))
        return refusal;
    if (auto refusal = probePartFile(output, job.inputs))
        return refusal;
    for (std::size_t i = 0; i < job.inputs.size(); ++i) {
        const std::string& input = job.inputs[i];
        const std::optional<FileStamp>* listed = i < job.listed.size() ? &job.listed[i] : nullptr;
        if (listed && !*listed)
            return FileFailure{input, "the file did not exist when it was listed"};
        Descriptor fd(::open(input.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!fd.isOpen())
            return FileFailure{input, errorText(errno)};
        // A file changed since it was listed is refused now, not once the files before it are copied.
        struct stat st {};
        if (listed && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
            if (const std::string difference = stampDifference(**listed, stampOf(st)); !difference.empty())
                return FileFailure{input, difference};
        }
        if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0)
            return FileFailure{input, errno == EWOULDBLOCK ? InputBeingWritten : errorText(errno)};
    }
    return std::nullopt;
}

Join::Join(JoinJob job)
    : m_job(std::move(job)), m_verifier(m_job.verification), m_partPath(partPathFor(m_job.outputPath)) {}

std::optional<FileFailure> Join::prepare() {
    // Counted as every list counts: a file missing since it was listed fails the join when it is reached.
    std::int64_t total = 0;
    for (std::size_t i = 0; i < m_job.inputs.size(); ++i)
        total += listedSize(i < m_job.listed.size() ? m_job.listed[i] : stampOf(m_job.inputs[i]));
    m_bytesTotal = total;

    if (auto refusal = resolveOutputPath(m_job.outputPath, m_job.existing))
        return refusal;
    m_partPath = partPathFor(m_job.outputPath);
    // Refused before anything is created: the finished rename would destroy that input.
    return inputIsOutputRefusal(m_job.inputs, m_job.outputPath);
}

std::optional<FileFailure> Join::openTarget() {
    bool created = false;
    auto refusal = openPartFile(m_job.outputPath, m_job.inputs, m_part, created);
    // A file we made, or one we took over and emptied, is ours to account for whatever happens next.
    m_partLeft = created || !refusal;
    if (m_partLeft)
        m_partIdentity = refusal ? identityOf(m_partPath) : std::optional(m_part.identity);
    if (refusal || (!m_verifier.active() && m_job.consumers.empty()))
        return refusal;
    // Made here, on the copying thread at the job's priority: a reader with a thread of its own takes it.
    for (const auto& make : m_job.consumers)
        m_consumers.push_back(make());
    std::vector<StreamConsumer*> consumers;
    if (m_verifier.active())
        consumers.push_back(&m_verifier);
    for (const auto& consumer : m_consumers)
        consumers.push_back(consumer.get());
    // A copy that waits for a verdict on its way waits for all the hashing is behind.
    const auto& plan = m_job.verification;
    const bool waitsOnItsWay =
        plan.implanted || std::any_of(plan.digests.begin(), plan.digests.end(),
                                      [](const Verification& v) { return v.input.has_value(); });
    const std::int64_t lead =
        waitsOnItsWay ? std::min(m_job.hashingLead, HashingWorker::ShortLead) : m_job.hashingLead;
    m_hasher = std::make_unique<HashingWorker>(std::move(consumers), m_part.fd.get(), BlockSize, lead);
    m_hasher->start();
    return std::nullopt;
}

void Join::restartHashing() {
    if (m_hasher)
        m_hasher->start();
}

void Join::letHashingCatchUp() {
    if (m_hasher)
        m_hasher->catchUp();
}

void Join::holdHashing(bool held) {
    if (m_hasher)
        m_hasher->hold(held);
}

Join::Next Join::next() const {
    if (m_source.isOpen())
        return m_remaining > 0 ? Next::CopyBlock : Next::EndInput;
    return m_index == m_job.inputs.size() ? Next::CompleteOutput : Next::BeginInput;
}

std::optional<FileFailure> Join::beginInput() {
    const std::optional<FileStamp>* listed = m_index < m_job.listed.size() ? &m_job.listed[m_index] : nullptr;
    auto failure = openSource(m_job.inputs[m_index], listed);
    if (m_hasher)
        m_hasher->beginInput(m_index);
    m_remaining = m_opened.size;
    m_copier.reset();
    return failure;
}

std::optional<FileFailure> Join::openSource(const std::string& path, const std::optional<FileStamp>* listed) {
    if (listed && !*listed)
        return FileFailure{path, "the file did not exist when it was listed"};
    // Non-blocking, so that a named pipe in the list is refused instead of hanging the join.
    m_source.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!m_source.isOpen())
        return FileFailure{path, errorText(errno)};
    struct stat st {};
    if (::fstat(m_source.get(), &st) != 0)
        return FileFailure{path, errorText(errno)};
    if (S_ISDIR(st.st_mode))
        return FileFailure{path, "is a folder, not a file"};
    if (!S_ISREG(st.st_mode))
        return FileFailure{path, "is not a regular file"};
    m_opened = stampOf(st);
    if (m_opened.identity == m_part.identity)
        return FileFailure{path, "this input is the output file itself"};
    if (listed) {
        if (const std::string difference = stampDifference(**listed, m_opened); !difference.empty())
            return FileFailure{path, difference};
    }
    if (::flock(m_source.get(), LOCK_SH | LOCK_NB) != 0)
        return FileFailure{path, errno == EWOULDBLOCK ? InputBeingWritten : errorText(errno)};
    ::posix_fadvise(m_source.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return std::nullopt;
}

std::int64_t Join::blockBytes(std::optional<std::int64_t> stopAt) const {
    std::int64_t want = std::min<std::int64_t>(m_remaining, BlockSize);
    if (want < m_remaining) {
        const std::int64_t alignedEnd = (m_bytesCopied + want) / CallAlignment * CallAlignment;
        if (alignedEnd > m_bytesCopied)
            want = alignedEnd - m_bytesCopied;
    }
    if (stopAt && *stopAt > m_bytesCopied)
        want = std::min(want, *stopAt - m_bytesCopied);
    return want;
}

std::optional<FileFailure> Join::copyBlock(std::optional<std::int64_t> stopAt) {
    const std::string& path = m_job.inputs[m_index];
    const auto want = static_cast<std::size_t>(blockBytes(stopAt));
    // Bytes that pass through our memory anyway are handed over there; the kernel's copy is read back.
    unsigned char* slot = m_hasher && !m_copier.usesKernelCopy() ? m_hasher->buffer() : nullptr;
    const auto step = m_copier.copyBlock(m_source.get(), m_part.fd.get(), want, slot);
    if (step.error != 0)
        return FileFailure{step.inputFailed ? path : m_job.outputPath, errorText(step.error)};
    if (step.bytes == 0)
        return FileFailure{path, "the file ended after " + std::to_string(m_opened.size - m_remaining) +
                                     " of " + std::to_string(m_opened.size) +
                                     " bytes (it shrank while being read)"};
    const std::int64_t offset = m_bytesCopied;
    m_remaining -= step.bytes;
    m_bytesCopied += step.bytes;
    if (auto failed = handToHashing(offset, step.bytes, slot != nullptr))
        return failed;
    if (m_bytesCopied - m_flushedTo >= WriteBackStep) {
        ::sync_file_range(m_part.fd.get(), m_flushedTo, m_bytesCopied - m_flushedTo, SYNC_FILE_RANGE_WRITE);
        m_flushedTo = m_bytesCopied;
    }
    return std::nullopt;
}

std::optional<FileFailure> Join::handToHashing(std::int64_t offset, std::int64_t bytes, bool inBuffer) {
    if (!m_hasher)
        return std::nullopt;
    if (inBuffer)
        m_hasher->handRead(static_cast<std::size_t>(bytes));
    else
        m_hasher->handWritten(offset, static_cast<std::size_t>(bytes));
    // A damaged image fails at the first fragment of its implanted MD5 that differs, not gigabytes later:
    // the copy waits for the verdict of each fragment it completes.
    const auto& implanted = m_job.verification.implanted;
    bool fragmentEnded = false;
    while (implanted && m_nextFragment < implanted->fragments.size() &&
           implanted->fragments[m_nextFragment].end <= m_bytesCopied) {
        ++m_nextFragment;
        fragmentEnded = true;
    }
    if (fragmentEnded)
        m_hasher->drain();
    return hashingFailure();
}

std::optional<FileFailure> Join::hashingFailure() const {
    if (!m_hasher || !m_hasher->failed())
        return std::nullopt;
    auto failure = m_hasher->failure();
    if (m_hasher->readError() != 0)
        return FileFailure{m_job.outputPath, failure->reason};
    const std::string& file = failure->input ? m_job.inputs[*failure->input] : m_job.outputPath;
    return FileFailure{file, failure->reason, false, true};
}

std::optional<FileFailure> Join::endInput() {
    const std::string& path = m_job.inputs[m_index];
    if (auto changed = checkUnchanged(path))
        return changed;
    if (const int error = m_source.close(); error != 0)
        return FileFailure{path, errorText(error)};
    if (m_hasher) {
        m_hasher->endInput(m_index);
        // The values given for this input are judged before the next one is read.
        const auto& digests = m_job.verification.digests;
        if (std::any_of(digests.begin(), digests.end(),
                        [this](const Verification& v) { return v.input == m_index; }))
            m_hasher->drain();
        if (auto failed = hashingFailure())
            return failed;
    }
    ++m_index;
    return std::nullopt;
}

std::optional<FileFailure> Join::checkUnchanged(const std::string& path) const {
    // Bytes added or rewritten while we read would make an image other than the one listed.
    struct stat st {};
    if (::fstat(m_source.get(), &st) != 0)
        return FileFailure{path, errorText(errno)};
    const FileStamp after = stampOf(st);
    if (after.size > m_opened.size)
        return FileFailure{path, "the file grew while it was read: " + std::to_string(m_opened.size) +
                                     " bytes when opened, " + std::to_string(after.size) + " now"};
    if (after.modifiedNs != m_opened.modifiedNs)
        return FileFailure{path, "the file was modified while it was read"};
    // The change time moves with a rewrite whose time was put back, and just as well with a name added or
    // taken away: the two cannot be told apart, so a change of names fails the join. Only a part deleted
    // while read is let through, its open file read to its end (a rewrite just before goes unseen).
    if (after.changedNs == m_opened.changedNs || after.links == 0)
        return std::nullopt;
    if (after.links != m_opened.links)
        return FileFailure{path, "the file's names changed while it was read, which hides whether it was "
                                 "also rewritten; join it again"};
    return FileFailure{path, "the file was modified while it was read"};
}

std::optional<FileFailure> Join::completeOutput() {
    // The new bytes take the output's name only once every value given for them matched.
    if (m_hasher) {
        m_hasher->endOutput();
        // The flush and the last of the hashing run side by side; a verdict on the bytes comes first.
        m_hasher->catchUp();
        const int flushError = ::fdatasync(m_part.fd.get()) == 0 ? 0 : errno;
        m_hasher->drain();
        if (auto failed = hashingFailure())
            return failed;
        if (flushError != 0)
            return FileFailure{m_job.outputPath, errorText(flushError)};
    }
    if (auto failure = commitPartFile(m_part, m_job.outputPath, m_job.existing)) {
        // A failure after the rename (flushing the folder) leaves no part file behind.
        m_partPath = m_part.path;
        m_partLeft = m_partIdentity && identityOf(m_partPath) == m_partIdentity;
        return failure;
    }
    m_partLeft = false;
    return std::nullopt;
}

std::vector<std::string> Join::notices() const {
    std::vector<std::string> lines;
    for (const auto& consumer : m_consumers) {
        const std::vector<std::string> more = consumer->notices();
        lines.insert(lines.end(), more.begin(), more.end());
    }
    return lines;
}

std::vector<std::string> Join::verified() const {
    std::vector<std::string> lines = m_verifier.verified();
    for (const auto& consumer : m_consumers) {
        const std::vector<std::string> more = consumer->verified();
        lines.insert(lines.end(), more.begin(), more.end());
    }
    return lines;
}

void Join::closeFiles() {
    // Nothing is fed once the files are closed.
    if (m_hasher)
        m_hasher->stop();
    m_source.reset();
    if (m_part.fd.isOpen())
        followMovedPart();
    m_part.fd.reset();
}

void Join::followMovedPart() {
    if (!m_partIdentity || identityOf(m_partPath) == m_partIdentity)
        return;
    // Its folder was renamed meanwhile: say, and remove, what is left where it is now.
    if (std::string now = currentPathOf(m_part.fd.get()); !now.empty())
        m_partPath = std::move(now);
}

} // namespace velkor
