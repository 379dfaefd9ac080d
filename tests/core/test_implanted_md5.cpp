// The MD5 that implantisomd5 writes into an image, read and checked as checkisomd5 reads and checks it: on
// images made at test time by xorriso and implantisomd5, with checkisomd5's own verdict beside ours.
#include "core/join/join_worker.h"
#include "core/verify/implanted_md5.h"
#include "core/verify/join_verification.h"

#include "run_tool.h"
#include "temp_dir.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>

using namespace velkor;
using ::testing::HasSubstr;
using velkor::testing::randomBytes;
using velkor::testing::TempDir;
using velkor::testing::writeFile;

namespace {

// An ISO 9660 image keeps its primary volume descriptor in sector 16, and sectors are 2048 bytes,
// so it starts at byte 32768.
constexpr std::size_t DescriptorOffset = 16 * 2048;
// ApplicationUseOffset counts from the start of the descriptor; the sum is a position in the whole
// image.
constexpr std::size_t AreaOffset = DescriptorOffset + ApplicationUseOffset;

// Replaces `from` in the application-use area of `image` by `to`, blanks making up the length.
void editArea(std::string& image, const std::string& from, const std::string& to) {
    // The search runs on a copy of the area, so a match elsewhere in the image is never touched.
    std::string area = image.substr(AreaOffset, ApplicationUseSize);
    const auto at = area.find(from);
    // A failed ASSERT leaves this function only. The test that called it goes on with an unedited
    // image, already marked as failed.
    ASSERT_NE(at, std::string::npos) << from;
    area.replace(at, from.size(), to);
    // Keeps the area at its fixed size, so nothing behind it in the image moves. Removing the 17
    // characters of "SKIPSECTORS = 15;" pulls the later fields 17 places forward and adds 17
    // blanks at the end; a longer text pushes the area's last characters out.
    area.resize(ApplicationUseSize, ' ');
    image.replace(AreaOffset, ApplicationUseSize, area);
}

// What implantisomd5 wrote after `label`, up to its ';'.
std::string areaValue(const std::string& image, const std::string& label) {
    const std::string area = image.substr(AreaOffset, ApplicationUseSize);
    const auto at = area.find(label);
    // A fatal ASSERT needs a function that returns void, so the failure is recorded here and the
    // empty string is returned below.
    EXPECT_NE(at, std::string::npos) << label;
    if (at == std::string::npos)
        return {};
    const auto from = at + label.size();
    // Without a ';' the count is so large that substr stops at the end of the area.
    return area.substr(from, area.find(';', from) - from);
}

// XOR with 1 turns the lowest bit over, so the byte is sure to differ, and a second call on the
// same place restores it.
void flip(std::string& image, std::int64_t at) {
    image[static_cast<std::size_t>(at)] = static_cast<char>(image[static_cast<std::size_t>(at)] ^ 1);
}

// An image made by xorriso with its MD5 implanted by implantisomd5, as a distribution ships it: a few MiB,
// so that each of its twenty fragments spans several of the join's blocks.
class ImplantedMd5Image : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so a machine without the tools reports
    // skipped tests instead of failed ones.
    void SetUp() override {
        std::filesystem::create_directory(dir.file("content"));
        // With 4 MiB of data, a twentieth of the image is a little over 200 KB.
        writeFile(dir.file("content/data.bin"), randomBytes(4 << 20, 12));
        if (velkor::testing::runTool({"xorriso", "-as", "mkisofs", "-quiet", "-V", "MD5_TEST", "-o",
                                      dir.file("image.iso"), dir.file("content")}) != 0)
            GTEST_SKIP() << "xorriso cannot make an image here";
        if (velkor::testing::runTool({"implantisomd5", dir.file("image.iso")}) != 0)
            GTEST_SKIP() << "implantisomd5 (package isomd5sum) is not installed";
        // Read only after implantisomd5 has changed the file. From here on the tests alter this
        // copy in memory, and the file on disk follows only when checkisomd5Passes() writes it.
        image = velkor::testing::readFile(dir.file("image.iso"));
    }

    // checkisomd5's own verdict on the image as it is now.
    bool checkisomd5Passes() {
        // The tool reads a file, so the present state of the copy has to be on disk first. Exit
        // code 0 is its only passing answer.
        writeFile(dir.file("image.iso"), image);
        return velkor::testing::runTool({"checkisomd5", dir.file("image.iso")}) == 0;
    }

    // The sum implanted in the image as it is now.
    std::optional<ImplantedMd5> implantedNow() const {
        const auto* bytes = reinterpret_cast<const unsigned char*>(image.data());
        return implantedMd5In(bytes + DescriptorOffset, DescriptorOffset);
    }

    // Our verdict, from the image fed in pieces of an odd size, as the join's blocks would cut it.
    bool ourCheckPasses() {
        // Read anew at each call, since a test may have edited the area. An image without an
        // implanted sum counts as not passing.
        const auto implanted = implantedNow();
        if (!implanted)
            return false;
        ImplantedMd5Check check(*implanted);
        const auto* bytes = reinterpret_cast<const unsigned char*>(image.data());
        // 4099 is 3 more than two sectors, so the cuts drift through the sectors and seldom fall
        // on a boundary. The pieces go in order from byte 0, the last one being shorter when the
        // size does not divide evenly.
        for (std::size_t at = 0; at < image.size(); at += 4099)
            check.feed(bytes + at, std::min<std::size_t>(4099, image.size() - at));
        return check.matches();
    }

    TempDir dir;
    std::string image;
};

TEST_F(ImplantedMd5Image, MatchesWhereCheckisomd5DoesAndFailsWhereItFails) {
    EXPECT_TRUE(checkisomd5Passes());
    EXPECT_TRUE(ourCheckPasses());

    // A byte of the data: both refuse it.
    image[image.size() / 2] = static_cast<char>(image[image.size() / 2] ^ 1);
    // The undamaged image passed both checks just above, so this one bit is what turns the
    // verdicts.
    EXPECT_FALSE(checkisomd5Passes());
    EXPECT_FALSE(ourCheckPasses());
    image[image.size() / 2] = static_cast<char>(image[image.size() / 2] ^ 1);

    // The sectors at the end that the sum leaves out: both accept.
    image[image.size() - 100] = static_cast<char>(image[image.size() - 100] ^ 1);
    // The implanted text says SKIPSECTORS = 15, so the last 15 * 2048 = 30720 bytes are not
    // hashed, and a byte 100 from the end lies well within them. The earlier damage was undone
    // first, or it would decide the verdict.
    EXPECT_TRUE(checkisomd5Passes());
    EXPECT_TRUE(ourCheckPasses());
}

// Split in three and joined, the image is checked against its implanted sum as it passes.
TEST_F(ImplantedMd5Image, IsVerifiedDuringTheJoinAndADamagedPartFailsIt) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(image.data());
    // Taken from the whole image in memory, to compare with the sum read across the three parts
    // below.
    const auto implanted = implantedMd5In(bytes + 16 * 2048, 16 * 2048);
    ASSERT_TRUE(implanted);
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "whole");
        // Each round starts from the undamaged image. The damaged round changes one bit 10 bytes
        // into the second part, because the first part holds exactly size / 3 bytes.
        std::string copy = image;
        if (damaged)
            copy[copy.size() / 3 + 10] = static_cast<char>(copy[copy.size() / 3 + 10] ^ 4);
        JoinJob job;
        // The division may leave one or two bytes over; the last part is cut with npos and takes
        // them.
        const std::size_t third = copy.size() / 3;
        for (std::size_t i = 0; i < 3; ++i) {
            job.inputs.push_back(dir.file("disc (1" + std::to_string(i + 1) + ").gi"));
            writeFile(job.inputs.back(), copy.substr(i * third, i == 2 ? std::string::npos : third));
        }
        // The two rounds share the names of the parts but not of the output, so the file left by
        // the whole round cannot pass for one left by the damaged round.
        job.outputPath = dir.file(damaged ? "damaged.iso" : "whole.iso");
        // Read across the parts, as the join is planned.
        job.verification.implanted = implantedMd5Of(job.inputs);
        ASSERT_TRUE(job.verification.implanted);
        EXPECT_EQ(job.verification.implanted->hex, implanted->hex);
        // Declared before the worker, so it outlives it: the callback holds a reference. A promise
        // accepts one value only, so the callback must come once per join.
        std::promise<void> ended;
        JoinCallbacks callbacks;
        callbacks.ended = [&] { ended.set_value(); };
        JoinWorker worker(callbacks);
        ASSERT_TRUE(worker.start(job));
        ended.get_future().wait();
        worker.wait();
        EXPECT_EQ(worker.outcome(), damaged ? JoinOutcome::Failed : JoinOutcome::Completed);
        EXPECT_EQ(std::filesystem::exists(job.outputPath), !damaged);
        if (!damaged) {
            EXPECT_EQ(worker.verified(), std::vector<std::string>{"the MD5 implanted in the image"});
        }
    }
}

// A change to the image, and the verdict both checkisomd5 and ours give on it.
enum class Verdict { Passes, FragmentFails, WholeFails, Unreadable };
// The change receives the reading of the undamaged image because it needs the fragment ends and
// the digest to aim at, and it may itself make the area unreadable.
struct Damage {
    const char* name;
    std::function<void(std::string& image, const ImplantedMd5& clean)> damage;
    Verdict verdict;
    // An index from 0, while the messages count from 1: index 9 is reported as fragment 10 of 20.
    std::size_t fragment = 0;   // FragmentFails: which of the clean image's fragments
    const char* reasonHas = ""; // Unreadable
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; otherwise it
// would show the raw bytes of the struct.
void PrintTo(const Damage& damage, std::ostream* out) {
    *out << damage.name;
}

class ImplantedMd5Damage : public ImplantedMd5Image, public ::testing::WithParamInterface<Damage> {};

TEST_P(ImplantedMd5Damage, GetsCheckisomd5sVerdictAndAFragmentAsSoonAsItsLastByteIsFed) {
    const Damage& d = GetParam();
    const auto clean = implantedNow();
    ASSERT_TRUE(clean);
    // The cases index the fragments up to 19, so a sum that is unreadable or has fewer fragments
    // must stop the test before the change is applied.
    ASSERT_EQ(clean->unreadable, "");
    ASSERT_EQ(clean->fragmentCount, 20u);
    ASSERT_EQ(clean->fragments.size(), 20u) << "at this size checkisomd5 checks every fragment";
    d.damage(image, *clean);
    // The tool's exit code tells only pass from fail, so the three failing verdicts look alike
    // here. The checks below tell them apart for our verifier.
    EXPECT_EQ(checkisomd5Passes(), d.verdict == Verdict::Passes);

    VerificationPlan plan;
    // The plan comes from the changed image, so that an edited area is judged as it now stands;
    // the clean reading only tells where the fragments end.
    plan.implanted = implantedNow();
    ASSERT_TRUE(plan.implanted) << "the label is still there";
    JoinVerifier verifier(plan);
    std::int64_t fed = 0;
    // Feeds on from where the last call stopped, so no byte is fed twice and none beyond the given
    // end. From 0 to 5000 it feeds 4099 bytes and then 901.
    const auto feedTo = [&](std::int64_t to) {
        for (; fed < to; fed = std::min<std::int64_t>(fed + 4099, to))
            verifier.feed(reinterpret_cast<const unsigned char*>(image.data()) + fed,
                          static_cast<std::size_t>(std::min<std::int64_t>(fed + 4099, to) - fed));
    };
    if (d.verdict == Verdict::FragmentFails) {
        const ImplantedFragment& bad = clean->fragments[d.fragment];
        // The end of a fragment is exclusive: this leaves out exactly its last byte, and the next
        // call feeds that byte alone. The failure has to appear with it, neither earlier nor at
        // the end of the image.
        feedTo(bad.end - 1);
        EXPECT_FALSE(verifier.failedSoFar()) << "before the last byte of fragment " << bad.number;
        feedTo(bad.end);
        ASSERT_TRUE(verifier.failedSoFar());
        EXPECT_EQ(verifier.failedSoFar()->reason,
                  "the image does not match the MD5 implanted in it: fragment " + std::to_string(bad.number) +
                      " of 20 differs");
    }
    feedTo(static_cast<std::int64_t>(image.size()));
    const auto failure = verifier.endOutput();
    ASSERT_EQ(failure.has_value(), d.verdict != Verdict::Passes) << (failure ? failure->reason : "");
    if (d.verdict == Verdict::Passes) {
        EXPECT_EQ(verifier.verified(), std::vector<std::string>{"the MD5 implanted in the image"});
    }
    if (d.verdict == Verdict::FragmentFails) {
        // Feeding goes on after the failure, and the end must still report the first reason.
        EXPECT_EQ(failure->reason, verifier.failedSoFar()->reason);
    }
    if (d.verdict == Verdict::WholeFails) {
        // No fragment differs here, so nothing may be reported until endOutput() compares the sum
        // over all covered bytes.
        EXPECT_FALSE(verifier.failedSoFar()) << verifier.failedSoFar()->reason;
        EXPECT_EQ(failure->reason, "the joined image does not match the MD5 implanted in it");
    }
    if (d.verdict == Verdict::Unreadable) {
        EXPECT_THAT(failure->reason, HasSubstr("the MD5 implanted in the image cannot be read: "));
        EXPECT_THAT(failure->reason, HasSubstr(d.reasonHas));
    }
}

std::string toUpper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The first member of each case becomes part of the test's name, so it must be unique and made of
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImplantedMd5Damage,
    ::testing::Values(
        Damage{"TheFirstByte", [](std::string& image, const ImplantedMd5&) { flip(image, 0); },
               Verdict::FragmentFails, 0},
        Damage{"TheLastByteOfTheFirstFragment",
               [](std::string& image, const ImplantedMd5& clean) { flip(image, clean.fragments[0].end - 1); },
               Verdict::FragmentFails, 0},
        Damage{"TheFirstByteOfTheSecondFragment",
               [](std::string& image, const ImplantedMd5& clean) { flip(image, clean.fragments[0].end); },
               Verdict::FragmentFails, 1},
        Damage{"AByteInTheMiddle",
               [](std::string& image, const ImplantedMd5& clean) {
                   // Fragment index 9 runs from the end of index 8 to its own end, so the mean of
                   // both is its middle: with ends at 900 and 1000, byte 950.
                   flip(image, (clean.fragments[8].end + clean.fragments[9].end) / 2);
               },
               Verdict::FragmentFails, 9},
        Damage{
            "TheLastByteOfTheLastFragment",
            [](std::string& image, const ImplantedMd5& clean) { flip(image, clean.fragments[19].end - 1); },
            Verdict::FragmentFails, 19},
        // Covered by the whole MD5 alone.
        Damage{"AByteAfterTheLastFragment",
               [](std::string& image, const ImplantedMd5& clean) {
                   // Makes sure that there is a hashed byte behind the last fragment; otherwise
                   // the flip would land in the part that is left out and change no verdict.
                   ASSERT_LT(clean.fragments[19].end, clean.coveredBytes);
                   flip(image, clean.fragments[19].end);
               },
               Verdict::WholeFails},
        // The area counts as blanks: what it says beside the fields is not hashed.
        Damage{"TheAreaBesideTheFields",
               [](std::string& image, const ImplantedMd5&) { editArea(image, "THIS IS NOT", "THIS IS NUT"); },
               Verdict::Passes},
        Damage{"TheDigestNotHexadecimal",
               [](std::string& image, const ImplantedMd5& clean) {
                   // One character for one, so the digest keeps its length and only the invalid
                   // digit is at fault.
                   editArea(image, clean.hex, "z" + clean.hex.substr(1));
               },
               Verdict::Unreadable, 0, "its digest \"z"},
        Damage{"TheDigestInUpperCase",
               [](std::string& image, const ImplantedMd5& clean) {
                   editArea(image, clean.hex, toUpper(clean.hex));
               },
               Verdict::Unreadable, 0, "is in upper case, which checkisomd5 never matches"},
        Damage{"NoSkipSectors",
               [](std::string& image, const ImplantedMd5&) { editArea(image, "SKIPSECTORS = 15;", ""); },
               Verdict::Unreadable, 0, "it gives no SKIPSECTORS"},
        Damage{"SkipSectorsNotANumber",
               [](std::string& image, const ImplantedMd5&) {
                   editArea(image, "SKIPSECTORS = 15;", "SKIPSECTORS = 15x;");
               },
               Verdict::Unreadable, 0, "its SKIPSECTORS value \"15x\" is not a number"},
        // strtol passes over blanks and a sign.
        Damage{"SkipSectorsWithABlankAndASign",
               [](std::string& image, const ImplantedMd5&) {
                   // What follows the label and its blank is then " +15", which still reads as 15,
                   // unlike "15x" above.
                   editArea(image, "SKIPSECTORS = 15;", "SKIPSECTORS =  +15;");
               },
               Verdict::Passes},
        Damage{"NoFragmentSums",
               [](std::string& image, const ImplantedMd5&) {
                   // The sums differ with each image, so the field is put together from the text
                   // found in it and removed with its label and ';'.
                   editArea(image, "FRAGMENT SUMS = " + areaValue(image, "FRAGMENT SUMS = ") + ";", "");
               },
               Verdict::Unreadable, 0, "it gives no FRAGMENT SUMS for its 20 fragments"},
        Damage{"FragmentSumsNotHexadecimal",
               [](std::string& image, const ImplantedMd5&) {
                   const std::string sums = areaValue(image, "FRAGMENT SUMS = ");
                   // Index 30 has to be where the digits of one fragment begin, because the
                   // expected reason quotes a sum that starts with the "g".
                   editArea(image, sums, sums.substr(0, 30) + "g" + sums.substr(31));
               },
               Verdict::Unreadable, 0, "its FRAGMENT SUMS give \"g"},
        // checkisomd5 takes 20 then, and with a count it cannot read whole, what strtol made of it.
        Damage{"NoFragmentCount",
               [](std::string& image, const ImplantedMd5&) { editArea(image, "FRAGMENT COUNT = 20;", ""); },
               Verdict::Passes},
        Damage{"FragmentCountFollowedByText",
               [](std::string& image, const ImplantedMd5&) {
                   editArea(image, "FRAGMENT COUNT = 20;", "FRAGMENT COUNT = 20 pieces;");
               },
               Verdict::Passes},
        Damage{"FragmentCountNotANumberChecksNoFragment",
               [](std::string& image, const ImplantedMd5&) {
                   editArea(image, "FRAGMENT COUNT = 20;", "FRAGMENT COUNT = twenty;");
                   // strtol makes 0 of "twenty". Byte 0 lies in the first fragment and would fail
                   // there if fragments were checked, so WholeFails shows that none was.
                   flip(image, 0);
               },
               Verdict::WholeFails}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImplantedMd5Image, AJoinDamagedInTheFirstFragmentFailsThereAndLeavesNoOutput) {
    const auto clean = implantedNow();
    ASSERT_TRUE(clean);
    ASSERT_EQ(clean->fragments.size(), 20u);
    const std::int64_t firstEnd = clean->fragments[0].end;
    // With fragments this long, a stop at the end of the first one can be told from a stop at the
    // first block.
    ASSERT_GT(firstEnd, static_cast<std::int64_t>(4 * Join::BlockSize)) << "a fragment spans several blocks";
    flip(image, firstEnd / 2);
    JoinJob job;
    const std::size_t third = image.size() / 3;
    for (std::size_t i = 0; i < 3; ++i) {
        job.inputs.push_back(dir.file("disc (1" + std::to_string(i + 1) + ").gi"));
        writeFile(job.inputs.back(), image.substr(i * third, i == 2 ? std::string::npos : third));
    }
    job.outputPath = dir.file("disc.iso");
    job.verification.implanted = implantedMd5Of(job.inputs);
    ASSERT_TRUE(job.verification.implanted);
    // Carries the failure itself out of the callback; get() below waits until it has been
    // reported.
    std::promise<FileFailure> failed;
    JoinCallbacks callbacks;
    callbacks.failed = [&](const FileFailure& failure) { failed.set_value(failure); };
    JoinWorker worker(callbacks);
    ASSERT_TRUE(worker.start(job));
    const FileFailure failure = failed.get_future().get();
    worker.wait();
    EXPECT_EQ(worker.outcome(), JoinOutcome::Failed);
    // The mismatch is charged to the output, not to one of the parts.
    EXPECT_EQ(failure.file, job.outputPath);
    EXPECT_EQ(failure.reason, "the image does not match the MD5 implanted in it: fragment 1 of 20 differs");
    // Stopped by the block that completed the fragment, not at the end of the image.
    EXPECT_GE(worker.bytesCopied(), firstEnd);
    // Less than one block beyond the end of the fragment means that no further block was copied
    // after the one holding its last byte.
    EXPECT_LT(worker.bytesCopied(), firstEnd + static_cast<std::int64_t>(Join::BlockSize));
    // The first of twenty fragments ends near a twentieth of the image, so a tenth leaves ample
    // room.
    EXPECT_LT(worker.bytesCopied(), worker.bytesTotal() / 10);
    EXPECT_FALSE(std::filesystem::exists(job.outputPath));
    // As the front ends do after a failure.
    ASSERT_TRUE(failure.partFileLeft);
    // The failed join keeps its partial file until it is told to remove it, although nothing
    // exists under the output's name.
    EXPECT_EQ(worker.removePartFile().kind, PartRemoval::Removed);
    // A set, because a directory is listed in no fixed order. What remains is what SetUp made and
    // the three parts.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"content", "image.iso", "disc (11).gi", "disc (12).gi",
                                            "disc (13).gi"}));
}

} // namespace
