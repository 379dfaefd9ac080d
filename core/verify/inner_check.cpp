#include "core/verify/inner_check.h"

#include "core/base/posix_file.h"
#include "core/verify/inner_entries.h"
#include "core/verify/inner_ring.h"

#include <algorithm>
#include <archive.h>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <span>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace velkor {
namespace {

// Six blocks of 1 MiB: the feeder fills one while libarchive reads another and four wait between them.
constexpr std::size_t RingBlocks = 6;
constexpr std::size_t RingBlockSize = 1 << 20;

// The start of every 7z archive.
constexpr unsigned char SevenZipSignature[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};

using inner::ArchivePtr;

// The formats whose contents carry their own proof. zip is read as a stream, entry by entry, its CRCs
// checked as each ends; 7z is recognised only to say that it is checked elsewhere.
ArchivePtr newReader() {
    ArchivePtr a(archive_read_new());
    archive_read_support_format_iso9660(a.get());
    archive_read_support_format_zip_streamable(a.get());
    archive_read_support_format_7zip(a.get());
    return a;
}

} // namespace

// The reading runs on one thread at a time. A newer thread waits until the one reading sees, between two
// steps, that it is wanted, and hands over; one that a still newer thread overtook before its turn ends.
struct InnerCheck::Reader final {
    explicit Reader(std::vector<std::int64_t> sizes) : inputSizes(std::move(sizes)) {}

    // The thread of generation `generation`.
    void readAs(unsigned generation);
    // Steps until the end, or until a newer thread is wanted (false then).
    bool readOn(unsigned generation);
    void startThread();
    void joinThreads();
    static la_ssize_t nextBlock(archive*, void* self, const void** buffer);

    inner::BlockRing ring{RingBlocks, RingBlockSize};
    inner::IsoRootNames roots;
    std::int64_t passed = 0;
    const std::vector<std::int64_t> inputSizes;
    std::unique_ptr<inner::EntryReader> entries;
    InnerCheckResult result;
    bool finished = false;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::thread> threads;
    unsigned holder = 1; // the generation reading, or next to read
    unsigned latest = 0; // the newest thread's
    bool done = false;
    std::atomic<bool> moveWanted{false};
    std::atomic<pid_t> tid{0};
};

la_ssize_t InnerCheck::Reader::nextBlock(archive*, void* self, const void** buffer) {
    auto& reader = *static_cast<Reader*>(self);
    const std::span<const unsigned char> block = reader.ring.next();
    reader.roots.see(reader.passed, block.data(), block.size());
    reader.passed += static_cast<std::int64_t>(block.size());
    *buffer = block.data();
    return static_cast<la_ssize_t>(block.size());
}

void InnerCheck::Reader::startThread() {
    const unsigned generation = ++latest;
    threads.emplace_back([this, generation] { readAs(generation); });
}

void InnerCheck::Reader::readAs(unsigned generation) {
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return holder == generation || done || latest != generation; });
        if (holder != generation || done)
            return;
        tid = static_cast<pid_t>(::gettid());
    }
    try {
        if (!readOn(generation))
            return;
    } catch (const std::exception& e) {
        result.report.unreadableImage = e.what();
        result.applies = false;
    }
    // What follows the last entry (padding, an appended partition) is no longer wanted.
    ring.abandon();
    std::lock_guard lock(mutex);
    done = true;
    tid = 0;
    changed.notify_all();
}

bool InnerCheck::Reader::readOn(unsigned generation) {
    if (!entries) {
        ArchivePtr a = newReader();
        if (archive_read_open(a.get(), this, nullptr, &Reader::nextBlock, nullptr) != ARCHIVE_OK)
            return true;
        entries = std::make_unique<inner::EntryReader>(std::move(a), inputSizes, &roots, true);
    }
    for (;;) {
        if (moveWanted.load(std::memory_order_acquire)) {
            std::lock_guard lock(mutex);
            if (latest != generation) {
                moveWanted = false;
                holder = latest;
                tid = 0;
                changed.notify_all();
                return false;
            }
        }
        if (!entries->step())
            break;
    }
    result = entries->finish();
    entries.reset();
    return true;
}

void InnerCheck::Reader::joinThreads() {
    ring.close();
    // Threads are only added by the feeder, which is here.
    for (std::thread& thread : threads)
        thread.join();
    threads.clear();
    finished = true;
}

InnerCheck::InnerCheck(std::vector<std::int64_t> inputSizes)
    : m_reader(std::make_unique<Reader>(std::move(inputSizes))) {
    m_reader->startThread();
}

InnerCheck::~InnerCheck() {
    if (!m_reader->finished)
        m_reader->joinThreads();
}

void InnerCheck::followCallingThread() {
    Reader& reader = *m_reader;
    std::lock_guard lock(reader.mutex);
    if (reader.done || reader.finished)
        return;
    reader.startThread();
    reader.moveWanted = true;
    reader.changed.notify_all();
}

pid_t InnerCheck::readerThreadId() const {
    return m_reader->tid.load();
}

void InnerCheck::feed(const unsigned char* data, std::size_t size) {
    m_reader->ring.push(data, size);
}

std::optional<InnerMismatch> InnerCheck::finish() {
    if (!m_reader->finished)
        m_reader->joinThreads();
    return m_reader->result.mismatch;
}

const InnerCheckReport& InnerCheck::report() const {
    return m_reader->result.report;
}

bool InnerCheck::applies() const {
    return m_reader->result.applies;
}

namespace {

InnerCheckResult unreadable(const std::string& path, int error) {
    InnerCheckResult result;
    result.report.unreadableImage = path + ": " + errorText(error);
    return result;
}

bool startsAs7z(int fd) {
    unsigned char start[sizeof SevenZipSignature] = {};
    return ::pread(fd, start, sizeof start, 0) == static_cast<ssize_t>(sizeof start) &&
           std::memcmp(start, SevenZipSignature, sizeof start) == 0;
}

InnerCheckResult checkSevenZip(const std::string& path, const std::vector<std::int64_t>& inputSizes) {
    ArchivePtr a = newReader();
    if (archive_read_open_filename(a.get(), path.c_str(), RingBlockSize) != ARCHIVE_OK) {
        InnerCheckResult result;
        result.report.format = "7z";
        result.report.unreadableImage = archive_error_string(a.get());
        return result;
    }
    return inner::readEntries(std::move(a), inputSizes, nullptr, false);
}

} // namespace

namespace {

// The root of every image mkisofs and xorriso write lies well within this; past it the list goes unsaid.
constexpr std::size_t RootPeekBytes = 1 << 20;
constexpr std::size_t PeekStep = 64 << 10;

// Hands the first bytes of the files joined to `see`, a step at a time, until it has seen enough (returns
// false) or RootPeekBytes have passed.
void peek(const std::vector<std::string>& files,
          const std::function<bool(std::int64_t, std::span<const unsigned char>)>& see) {
    std::vector<unsigned char> step(PeekStep);
    std::int64_t passed = 0;
    for (const std::string& file : files) {
        Descriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        for (ssize_t got = 1; fd.isOpen() && got > 0 && passed < std::int64_t(RootPeekBytes);) {
            got = ::read(fd.get(), step.data(), step.size());
            if (got > 0 && !see(passed, {step.data(), static_cast<std::size_t>(got)}))
                return;
            passed += std::max<ssize_t>(got, 0);
        }
        if (!fd.isOpen() || passed >= std::int64_t(RootPeekBytes))
            return;
    }
}

} // namespace

std::string innerListOf(const std::vector<std::string>& files) {
    bool archive = false;
    inner::IsoRootNames roots;
    peek(files, [&](std::int64_t at, std::span<const unsigned char> bytes) {
        if (at == 0 && bytes.size() >= sizeof SevenZipSignature)
            archive = std::memcmp(bytes.data(), "PK\x03\x04", 4) == 0 ||
                      std::memcmp(bytes.data(), SevenZipSignature, sizeof SevenZipSignature) == 0;
        roots.see(at, bytes.data(), bytes.size());
        return !archive && !roots.settled();
    });
    if (archive)
        return "the archive's CRCs";
    const std::optional<inner::ImageList> list = inner::listAmong(roots.names());
    return list ? list->name + " inside the image" : std::string();
}

InnerCheckResult checkImageFile(const std::string& path, std::vector<std::int64_t> inputSizes) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!file.isOpen() || ::fstat(file.get(), &info) != 0)
        return unreadable(path, errno);
    if (inputSizes.empty())
        inputSizes.push_back(info.st_size);
    if (startsAs7z(file.get()))
        return checkSevenZip(path, inputSizes);
    InnerCheck check(std::move(inputSizes));
    const int error = readPieces(file.get(), RingBlockSize, [&](const char* data, std::size_t size) {
        check.feed(reinterpret_cast<const unsigned char*>(data), size);
        return true;
    });
    InnerCheckResult result;
    result.mismatch = check.finish();
    result.report = check.report();
    result.applies = check.applies();
    if (error != 0)
        result.report.unreadableImage = path + ": " + errorText(error);
    return result;
}

} // namespace velkor
