// What velkor-join does when the system fails it in the middle of a join: a full volume, a disk that
// returns EIO, a part changed under it, a signal. Each row runs on real files, with the fault made by the
// injector preloaded into velkor-join (tests/faults/), which also stops the join at a known byte so that
// a change or a signal lands mid-join every time.
//
// Every row: the exit code; stderr names the file concerned and the reason; the inputs are as they were
// (as the row left them, where it changes one); and nothing is left that the user was not told of.
#include "cli_test_support.h"
#include "whole_disk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace velkor::testing;
using ::testing::HasSubstr;

const std::string OldImage = "an older image, to be kept until a new one is whole";

// Odd sizes, 5.4 MiB in all: more than the small volume holds, and `b` larger than what the join copies
// in one call, so that a join held in `b` still has some of it to read.
const std::size_t InputSizes[] = {2000003, 3000017, 700001};
const char* const InputNames[] = {"a", "b", "c"};
constexpr std::size_t Total = 2000003 + 3000017 + 700001;

// A join held here has written all of `a` and the first call's worth of `b`.
constexpr std::size_t StopInsideB = 2000003 + 1;

// Which input the byte at `offset` of the output comes from; the end counts as the last input's.
std::size_t inputAt(std::size_t offset) {
    std::size_t end = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        end += InputSizes[i];
        if (offset < end)
            return i;
    }
    return 2;
}

// The folder of one row: three inputs, an older output it must not lose.
class Scene final {
public:
    explicit Scene(const fs::path& outputFolder) : m_outputFolder(outputFolder) {}

    void make() {
        m_contents = wholeDiskParts({InputSizes[0], InputSizes[1], InputSizes[2]}, 300);
        for (std::size_t i = 0; i < 3; ++i)
            writeFile(input(i), m_contents[i]);
        writeFile(output(), OldImage);
    }

    const fs::path& dir() const { return m_dir.path(); }
    fs::path input(std::size_t i) const { return m_dir / InputNames[i]; }
    fs::path output() const { return outputFolder() / "out.iso"; }
    fs::path part() const { return outputFolder() / "out.iso.velkor-part"; }
    fs::path outputFolder() const { return m_outputFolder.empty() ? dir() : dir() / m_outputFolder; }
    std::string joined() const { return m_contents[0] + m_contents[1] + m_contents[2]; }

    std::vector<std::string> args() const {
        std::vector<std::string> args{"-f", "-q", "--files"};
        for (std::size_t i = 0; i < 3; ++i)
            args.push_back(input(i).string());
        args.insert(args.end(), {"-o", output().string()});
        return args;
    }

    // "{a}", "{b}", "{c}", "{out}", "{part}" and "{dir}" stand for the paths of this scene.
    std::string expand(std::string text) const {
        const std::pair<const char*, std::string> names[] = {
            {"{a}", input(0).string()},   {"{b}", input(1).string()},  {"{c}", input(2).string()},
            {"{out}", output().string()}, {"{part}", part().string()}, {"{dir}", outputFolder().string()},
        };
        for (const auto& [name, value] : names) {
            for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at))
                text.replace(at, std::strlen(name), value);
        }
        return text;
    }

private:
    TempDir m_dir;
    fs::path m_outputFolder;
    std::vector<std::string> m_contents;
};

// What a row leaves in the folder.
enum class Leaves {
    AsItWas,   // the older output, the inputs, nothing else
    NewOutput, // the whole join in place of the older output
    OnlyPart,  // as it was plus the incomplete file of a killed join, which the next forced join takes over
};

struct FaultRow {
    const char* name = "";
    std::string fault = {}; // for the injector, in Scene::expand's terms
    // Else the join is held once this many bytes are in its incomplete file, for `meanwhile` and `signal`.
    std::size_t stopAt = 0;
    std::function<void(const Scene&)> meanwhile = {};
    int signal = 0; // sent while the join is held, before it goes on
    int exitCode = 0;
    std::vector<std::string> mentions = {}; // on stderr, in Scene::expand's terms
    Leaves leaves = Leaves::AsItWas;
    bool fullVolume = false; // the output on a tmpfs too small for the join
};

std::ostream& operator<<(std::ostream& out, const FaultRow& row) {
    return out << row.name;
}

const std::string Removed = "{part}: the incomplete output was removed";

// Changes a byte near the start of the file, which the join has read by then, and puts its access and
// modification times back, as a careless or a hostile tool does.
void rewriteKeepingItsTimes(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    struct stat st {};
    unsigned char byte = 0;
    EXPECT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(::pread(fd, &byte, 1, 100), 1);
    byte = static_cast<unsigned char>(~byte);
    EXPECT_EQ(::pwrite(fd, &byte, 1, 100), 1);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    EXPECT_EQ(::futimens(fd, times), 0);
    ::close(fd);
}

const FaultRow FaultRows[] = {
    {.name = "FullVolume",
     .exitCode = 1,
     .mentions = {"{out}: No space left on device", Removed},
     .fullVolume = true},
    {.name = "ReadErrorInAPart",
     .fault = "read:{b}:200000",
     .exitCode = 1,
     .mentions = {"{b}: Input/output error", Removed}},
    {.name = "WriteErrorOnTheOutput",
     .fault = "write:{part}:1500000",
     .exitCode = 1,
     .mentions = {"{out}: Input/output error", Removed}},
    {.name = "FlushErrorOnTheOutput",
     .fault = "fsync:{part}",
     .exitCode = 1,
     .mentions = {"{out}: Input/output error", Removed}},
    {.name = "CloseErrorOnTheOutput",
     .fault = "close:{part}",
     .exitCode = 1,
     .mentions = {"{out}: Input/output error", Removed}},
    // The output is whole and in place by then; only its name might not survive a power cut.
    {.name = "FlushErrorOnTheOutputFolder",
     .fault = "fsync:{dir}",
     .exitCode = 1,
     .mentions = {"{out}: the join is written whole under this name", "{dir}", "Input/output error"},
     .leaves = Leaves::NewOutput},
    // The join is done when the output is read back to say what it holds: a failure there is told, and
    // the join stands.
    {.name = "ReadErrorCheckingTheOutput",
     .fault = "read:{out}",
     .exitCode = 0,
     .mentions = {"cannot check the image: {out}: Input/output error"},
     .leaves = Leaves::NewOutput},
    // As on kernels that copy between files of one filesystem only: read and write take over.
    {.name = "KernelCopyRefused", .fault = "copy:{part}", .exitCode = 0, .leaves = Leaves::NewOutput},
    {.name = "PartTruncatedWhileRead",
     .stopAt = StopInsideB,
     .meanwhile = [](const Scene& s) { fs::resize_file(s.input(1), 50000); },
     .exitCode = 1,
     .mentions = {"{b}: the file ended after", "it shrank while being read", Removed}},
    {.name = "PartGrownWhileRead",
     .stopAt = StopInsideB,
     .meanwhile = [](const Scene& s) { fs::resize_file(s.input(1), InputSizes[1] + 4096); },
     .exitCode = 1,
     .mentions = {"{b}: the file grew while it was read", Removed}},
    {.name = "PartDeletedBeforeItsTurn",
     .stopAt = StopInsideB,
     .meanwhile = [](const Scene& s) { fs::remove(s.input(2)); },
     .exitCode = 1,
     .mentions = {"{c}: No such file or directory", Removed}},
    // The open file is read to its end: the image is the one listed, whatever became of the name.
    {.name = "PartDeletedWhileRead",
     .stopAt = StopInsideB,
     .meanwhile = [](const Scene& s) { fs::remove(s.input(1)); },
     .exitCode = 0,
     .leaves = Leaves::NewOutput},
    // The new name moves the change time too, and must not pass for the rewrite's reason.
    {.name = "PartRewrittenWithItsTimePutBackAndLinkedWhileRead",
     .stopAt = StopInsideB,
     .meanwhile =
         [](const Scene& s) {
             rewriteKeepingItsTimes(s.input(1));
             fs::create_hard_link(s.input(1), s.dir() / "b-also");
         },
     .exitCode = 1,
     .mentions = {"{b}: ", "while it was read", Removed}},
    {.name = "PartSwappedForALinkBeforeItsTurn",
     .stopAt = StopInsideB,
     .meanwhile =
         [](const Scene& s) {
             // Same size, other bytes: only the file's identity tells them apart.
             writeFile(s.dir() / "other", randomBytes(InputSizes[2], 999));
             fs::remove(s.input(2));
             fs::create_symlink("other", s.input(2));
         },
     .exitCode = 1,
     .mentions = {"{c}: this is no longer the file that was listed", Removed}},
    {.name = "SIGINT",
     .stopAt = StopInsideB,
     .signal = SIGINT,
     .exitCode = 130,
     .mentions = {"interrupted (SIGINT)", Removed}},
    {.name = "SIGTERM",
     .stopAt = StopInsideB,
     .signal = SIGTERM,
     .exitCode = 130,
     .mentions = {"interrupted (SIGTERM)", Removed}},
    {.name = "SIGHUP",
     .stopAt = StopInsideB,
     .signal = SIGHUP,
     .exitCode = 130,
     .mentions = {"interrupted (SIGHUP)", Removed}},
    // Every byte is written, nothing flushed or renamed yet: the stop still wins.
    {.name = "SIGINTAfterTheLastByte",
     .stopAt = Total,
     .signal = SIGINT,
     .exitCode = 130,
     .mentions = {"interrupted (SIGINT)", Removed}},
    // Ignored on purpose, so that a reader going away never kills a join before it cleans up; a SIGPIPE
    // from kill changes nothing.
    {.name = "SIGPIPE", .stopAt = StopInsideB, .signal = SIGPIPE, .exitCode = 0, .leaves = Leaves::NewOutput},
    {.name = "SIGKILL", .stopAt = StopInsideB, .signal = SIGKILL, .exitCode = -1, .leaves = Leaves::OnlyPart},
};

class JoinFault : public ::testing::TestWithParam<FaultRow> {
protected:
    void TearDown() override {
        if (m_mounted && ::umount2(m_scene.outputFolder().c_str(), 0) != 0)
            // Detached at least, so that removing the temporary folder never reaches into the mount.
            ::umount2(m_scene.outputFolder().c_str(), MNT_DETACH);
    }

    // Why the small volume cannot be had here, or nothing once it is mounted.
    std::optional<std::string> mountSmallVolume() {
        if (::geteuid() != 0)
            return "mounting a small tmpfs needs root";
        fs::create_directory(m_scene.outputFolder());
        if (::mount("tmpfs", m_scene.outputFolder().c_str(), "tmpfs", 0, "size=2m") != 0)
            return std::string("mounting a small tmpfs failed: ") + std::strerror(errno);
        m_mounted = true;
        return std::nullopt;
    }

    Scene m_scene{GetParam().fullVolume ? "small" : ""};
    bool m_mounted = false;
};

TEST_P(JoinFault, ExitsNamingTheFileKeepsTheInputsAndLeavesOnlyWhatItSays) {
    const FaultRow& row = GetParam();
    if (row.fullVolume) {
        if (const auto why = mountSmallVolume())
            GTEST_SKIP() << *why;
    }
    m_scene.make();
    std::vector<std::string> args = m_scene.args();
    if (row.fullVolume)
        args.insert(args.begin(), "--ignore-space"); // else refused before a byte is written
    Snapshot before = snapshotOf(m_scene.dir());

    TempDir capture;
    const std::string fault = row.stopAt ? "stop:{part}:" + std::to_string(row.stopAt) : row.fault;
    ChildJoin join(startJoin(args, capture.path(), {}, m_scene.expand(fault)));
    if (row.stopAt) {
        std::string ended;
        ASSERT_TRUE(join.waitUntilStopped(ended)) << "the join ended before it was held: " << ended;
        const auto held = fs::file_size(m_scene.part());
        ASSERT_GE(held, row.stopAt);
        ASSERT_EQ(inputAt(held), inputAt(row.stopAt)) << "held at byte " << held << ", past the input meant";
        if (row.meanwhile)
            row.meanwhile(m_scene);
        // The inputs as this row left them; the incomplete file is the join's, and its fate is checked below.
        before = snapshotOf(m_scene.dir());
        before.erase("out.iso.velkor-part");
        if (row.signal)
            ::kill(join.pid(), row.signal);
        ::kill(join.pid(), SIGCONT);
    }
    const RunResult result = join.finish();

    EXPECT_EQ(result.exitCode, row.exitCode) << result.err;
    for (const auto& text : row.mentions)
        EXPECT_THAT(result.err, HasSubstr(m_scene.expand(text)));
    if (row.mentions.empty()) {
        EXPECT_EQ(result.err, "");
    }
    Snapshot after = snapshotOf(m_scene.dir());
    switch (row.leaves) {
    case Leaves::AsItWas:
        EXPECT_EQ(after, before);
        EXPECT_EQ(readFile(m_scene.output()), OldImage);
        break;
    case Leaves::NewOutput:
        EXPECT_TRUE(readFile(m_scene.output()) == m_scene.joined()) << "the output is not the whole join";
        after.erase("out.iso");
        before.erase("out.iso");
        EXPECT_EQ(after, before);
        break;
    case Leaves::OnlyPart: {
        EXPECT_EQ(after.count("out.iso.velkor-part"), 1u);
        after.erase("out.iso.velkor-part");
        EXPECT_EQ(after, before) << "a killed join may add its incomplete file, and nothing else";

        const RunResult again = runJoin(m_scene.args());
        ASSERT_EQ(again.exitCode, 0) << again.err;
        EXPECT_TRUE(readFile(m_scene.output()) == m_scene.joined()) << "the output is not the whole join";
        after = snapshotOf(m_scene.dir());
        after.erase("out.iso");
        before.erase("out.iso");
        EXPECT_EQ(after, before) << "the stale incomplete file must be gone and the inputs unchanged";
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, JoinFault, ::testing::ValuesIn(FaultRows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
