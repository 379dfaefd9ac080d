/*
 * Reads and writes settings through IniFile on real files, each test in a temporary folder of its
 * own. Tables drive many of the tests: a case gives the text of the file and the arguments, and
 * the shared body makes the file, calls readString() or writeString() and compares the value or
 * the exact bytes left on disk. The write tests also look around the file, at inodes, permissions,
 * links and the contents of the folder, so a stray temporary file or a replaced link shows up.
 * Root passes over permissions, so the cases that depend on them write from an unprivileged child
 * process when the tests run as root.
 */
#include "core/desktop/ini_file.h"

#include "as_nobody.h"
#include "snapshot.h"
#include "temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace velkor;
using velkor::testing::fileEntry;
using velkor::testing::readFile;
using velkor::testing::snapshotOf;
using velkor::testing::TempDir;
using velkor::testing::writeFile;

namespace {

// Sorted, because a directory is listed in no fixed order. Subfolders appear by name but are not
// entered.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Tells a file that was replaced from one left alone or rewritten in place: a new file renamed
// over the old one brings another inode. It throws when there is no file, so two failed lookups
// can never compare as equal. Links are followed to their target.
ino_t inodeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw std::runtime_error("cannot stat " + path);
    return st.st_ino;
}

using velkor::testing::Nobody;

// Root may write anything, so then the write is tried by an unprivileged child process.
bool writtenWithoutPrivileges(const std::string& path) {
    if (::geteuid() != 0)
        return IniFile(path).writeString("Main", "k", "v");
    // The child can hand back only a number, so 1 stands for written and 0 for refused.
    const int answer =
        velkor::testing::runAsNobody([&] { return IniFile(path).writeString("Main", "k", "v") ? 1 : 0; });
    // Any other answer means that the attempt itself did not work. Returned as false it would pass
    // for the refusal that the callers expect.
    if (answer != 0 && answer != 1)
        throw std::runtime_error("cannot write as an unprivileged user");
    return answer == 1;
}

// Hands a file or folder to the user writtenWithoutPrivileges() writes as.
void giveToTheWriter(const std::string& path) {
    // Without root there is nothing to do, as the tests' own user is then the writer and already
    // owns what it made. lchown changes a link itself and not the file behind it.
    if (::geteuid() == 0 && ::lchown(path.c_str(), Nobody, Nobody) != 0)
        throw std::runtime_error("cannot hand over " + path);
}

} // namespace

// One lookup: the whole text of the file, the section and key asked for, and the value that must
// come back.
struct ReadCase {
    const char* name;
    const char* content;
    const char* section;
    const char* key;
    const char* expected;
};

class IniReadTable : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniReadTable, FindsTheValueAsTheProfileFunctionsDo) {
    TempDir dir;
    const std::string path = dir.file("s.ini");
    writeFile(path, GetParam().content);
    EXPECT_EQ(IniFile(path).readString(GetParam().section, GetParam().key, "<none>"), GetParam().expected);
}

// Blanks are trimmed from the names asked for as well as from those in the file. A lookup stays
// within the first section of the name: with [Main], [Other] and [Main] again, a key in the second
// [Main] is not found. "[Other" without its bracket starts no section, so the k=x below it still
// belongs to [Main]. Only a pair of quotes around the whole value is dropped; a single one stays.
// A lone carriage return does not end a line, so in "[Main]\rk=x" k is no key of its own.
INSTANTIATE_TEST_SUITE_P(
    Ini, IniReadTable,
    ::testing::Values(
        ReadCase{"Plain", "[Main]\nOpenDialogPath=/img/\n", "Main", "OpenDialogPath", "/img/"},
        ReadCase{"SectionAndKeyIgnoreCase", "[mAIN]\nopendialogpath=/img/\n", "Main", "OPENDIALOGPATH",
                 "/img/"},
        ReadCase{"BlanksAroundNamesAndValue", "  [ Main ]  \n\t OpenDialogPath \t=  /img/ \t\n", " Main ",
                 " OpenDialogPath ", "/img/"},
        ReadCase{"CrLfEndings", "[Main]\r\nOpenDialogPath=/img/\r\n", "Main", "OpenDialogPath", "/img/"},
        ReadCase{"NoFinalLineBreak", "[Main]\nOpenDialogPath=/img/", "Main", "OpenDialogPath", "/img/"},
        ReadCase{"EmptyValueIsNotMissing", "[Main]\nOpenDialogPath=\n", "Main", "OpenDialogPath", ""},
        ReadCase{"ValueKeepsLaterEqualsSigns", "[Main]\nk=a=b\n", "Main", "k", "a=b"},
        ReadCase{"MatchingQuotesAreDropped", "[Main]\nk=\"/my img/\"\n", "Main", "k", "/my img/"},
        ReadCase{"UnmatchedQuoteIsKept", "[Main]\nk=\"/img/\n", "Main", "k", "\"/img/"},
        ReadCase{"FirstOfTwoKeys", "[Main]\nk=first\nk=second\n", "Main", "k", "first"},
        ReadCase{"OnlyTheFirstSectionOfAName", "[Main]\na=1\n[Other]\nk=x\n[Main]\nk=late\n", "Main", "k",
                 "<none>"},
        ReadCase{"KeyOfAnotherSection", "[Other]\nk=x\n[Main]\nj=y\n", "Main", "k", "<none>"},
        ReadCase{"KeyBeforeAnySection", "k=x\n[Main]\n", "Main", "k", "<none>"},
        ReadCase{"CommentedOutKey", "[Main]\n;k=x\n", "Main", "k", "<none>"},
        ReadCase{"LineWithoutEqualsSign", "[Main]\nk\n", "Main", "k", "<none>"},
        ReadCase{"MissingSection", "[Other]\nk=x\n", "Main", "k", "<none>"},
        ReadCase{"SectionNameRunsToTheLastBracket", "[a]b]\nk=x\n", "a]b", "k", "x"},
        ReadCase{"HeaderWithoutClosingBracketIsNoSection", "[Main]\n[Other\nk=x\n", "Main", "k", "x"},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF[Main]\nk=x\n", "Main", "k", "x"},
        ReadCase{"BlankLinesOfEveryKind", "\n \t\r\n\v\f\n[Main]\n\r\n  \n\tk=x\n", "Main", "k", "x"},
        ReadCase{"ByteOrderMarkThenBlanks", "\xEF\xBB\xBF \t[Main]\nk=x\n", "Main", "k", "x"},
        ReadCase{"ByteOrderMarkOnABlankLine", "\xEF\xBB\xBF\n[Main]\nk=x\n", "Main", "k", "x"},
        ReadCase{"LoneCarriageReturnEndsNoLine", "[Main]\rk=x\r\n", "Main", "k", "<none>"},
        ReadCase{"EmptyFile", "", "Main", "k", "<none>"}),
    [](const auto& info) { return std::string(info.param.name); });

// A path with nothing there and a path that is a folder end alike: the caller's fallback comes
// back and nothing is thrown.
TEST(IniRead, MissingFileOrFolderInItsPlaceGivesTheFallback) {
    TempDir dir;
    EXPECT_EQ(IniFile(dir.file("none.ini")).readString("Main", "k", "fb"), "fb");
    EXPECT_EQ(IniFile(dir.path().string()).readString("Main", "k", "fb"), "fb");
}

// Opening a FIFO for reading normally blocks until someone opens it for writing, and here nobody
// does. Code that opened it in the plain way would stop this test for good.
TEST(IniRead, AFifoInThePlaceOfTheFileDoesNotHang) {
    TempDir dir;
    const std::string path = dir.file("s.ini");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(IniFile(path).readString("Main", "k", "fb"), "fb");
}

// The values are built at run time from repeated characters, hence std::string instead of the
// literals used in the other tables.
struct LengthCase {
    const char* name;
    std::string value;
    std::string expected;
};

class IniValueLength : public ::testing::TestWithParam<LengthCase> {};

// The whole value is stored; only reading cuts it, and never inside a character.
TEST_P(IniValueLength, ReadIsCutTo2047Characters) {
    TempDir dir;
    IniFile ini(dir.file("s.ini"));
    ASSERT_TRUE(ini.writeString("Main", "k", GetParam().value));
    // Looks for the full value in the raw file, since readString() would show only the part within
    // the limit.
    EXPECT_NE(readFile(ini.path()).find(GetParam().value), std::string::npos);
    EXPECT_EQ(ini.readString("Main", "k", ""), GetParam().expected);
}

// The limit counts characters and not bytes. In the last case 2046 letters are followed by a
// two-byte and a three-byte character, 2048 characters in all: the two-byte one is the 2047th and
// stays, which gives 2048 bytes, and the three-byte one is dropped whole. The "b" that ends the
// value of 5000 shows that its very end reached the file.
INSTANTIATE_TEST_SUITE_P(
    Ini, IniValueLength,
    ::testing::Values(LengthCase{"Exactly2047", std::string(2047, 'a'), std::string(2047, 'a')},
                      LengthCase{"Of2048", std::string(2048, 'a'), std::string(2047, 'a')},
                      LengthCase{"Of5000", std::string(4999, 'a') + "b", std::string(2047, 'a')},
                      LengthCase{"MultiByteCharacters", std::string(2046, 'a') + "\xC3\xA9\xE2\x82\xAC",
                                 std::string(2046, 'a') + "\xC3\xA9"}),
    [](const auto& info) { return std::string(info.param.name); });

// `before` and `after` are the whole text of the file, so a change to any other line, blank or
// line ending fails the case.
struct WriteCase {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
    // Null means that the value is read back as it was written. An empty string could not say so,
    // because it is itself a valid value.
    const char* readBack = nullptr; // when reading trims the value
};

class IniWriteTable : public ::testing::TestWithParam<WriteCase> {};

TEST_P(IniWriteTable, ChangesOnlyTheKeyAndKeepsEveryOtherLine) {
    TempDir dir;
    const std::string path = dir.file("s.ini");
    writeFile(path, GetParam().before);
    IniFile ini(path);
    ASSERT_TRUE(ini.writeString(GetParam().section, GetParam().key, GetParam().value));
    EXPECT_EQ(readFile(path), GetParam().after);
    const char* readBack = GetParam().readBack ? GetParam().readBack : GetParam().value;
    EXPECT_EQ(ini.readString(GetParam().section, GetParam().key, "<none>"), readBack);

    // The same value again leaves the file as it is, not even rewritten.
    const ino_t inode = inodeOf(path);
    ASSERT_TRUE(ini.writeString(GetParam().section, GetParam().key, GetParam().value));
    EXPECT_EQ(readFile(path), GetParam().after);
    EXPECT_EQ(inodeOf(path), inode);
}

// A new key goes after the last line of its section that is not blank, comments included: after
// "a=1", "; note" and a blank line, k=v lands below the note. An existing key keeps its spelling
// and the spacing around '=', unless the new value begins with a blank of its own: "  k =  old"
// set to " new" becomes "  k = new". New lines end in \r\n in the cases whose file starts with
// such a line, while the old lines keep their endings, even mixed ones. A last line without a
// break gets one before anything is added.
INSTANTIATE_TEST_SUITE_P(
    Ini, IniWriteTable,
    ::testing::Values(
        WriteCase{"ReplacesInPlace",
                  "; mine\n[Main]\nOpenDialogPath=/old/\nSaveDialogPath=/s/\n[Other]\nx=1\n", "Main",
                  "OpenDialogPath", "/new/",
                  "; mine\n[Main]\nOpenDialogPath=/new/\nSaveDialogPath=/s/\n[Other]\nx=1\n"},
        WriteCase{"KeepsTheKeysSpellingAndSpacing", "[main]\n  openDialogPath = /old/\n", "Main",
                  "OpenDialogPath", "/new/", "[main]\n  openDialogPath = /new/\n"},
        WriteCase{"ReplacesOnlyTheFirstOfTwoKeys", "[Main]\nk=1\nk=2\n", "Main", "k", "3",
                  "[Main]\nk=3\nk=2\n"},
        WriteCase{"AddsAtTheEndOfTheSection", "[Main]\na=1\n; note\n\n[Other]\nk=x\n", "MAIN", "k", "v",
                  "[Main]\na=1\n; note\nk=v\n\n[Other]\nk=x\n"},
        WriteCase{"AddsBeforeBlankLinesOfAnyKind", "[Main]\na=1\n \t\n\r\n\v\n[Other]\n", "Main", "k", "v",
                  "[Main]\na=1\nk=v\n \t\n\r\n\v\n[Other]\n"},
        WriteCase{"AddsRightAfterAHeaderFollowedByBlanks", "[Main]\n\n\n", "Main", "k", "v",
                  "[Main]\nk=v\n\n\n"},
        WriteCase{"EndsALastLineThatEndsInACarriageReturn", "[Main]\na=1\r", "Main", "k", "v",
                  "[Main]\na=1\r\nk=v\n"},
        WriteCase{"AddsToAnEmptySection", "[Main]\n[Other]\n", "Main", "k", "v", "[Main]\nk=v\n[Other]\n"},
        WriteCase{"AddsToTheFirstSectionOfAName", "[Main]\na=1\n[Main]\nb=2\n", "Main", "k", "v",
                  "[Main]\na=1\nk=v\n[Main]\nb=2\n"},
        WriteCase{"AddsAfterALastLineWithoutBreak", "[Main]\na=1", "Main", "k", "v", "[Main]\na=1\nk=v\n"},
        WriteCase{"AppendsAMissingSection", "; top\n[Other]\nx=1\n", "Main", "k", "v",
                  "; top\n[Other]\nx=1\n[Main]\nk=v\n"},
        WriteCase{"AppendsAfterALastLineWithoutBreak", "[Other]\nx=1", "Main", "k", "v",
                  "[Other]\nx=1\n[Main]\nk=v\n"},
        WriteCase{"FillsAnEmptyFile", "", " Main ", " k ", "v", "[Main]\nk=v\n"},
        WriteCase{"KeepsCrLfAndUsesItForNewLines", "[Main]\r\na=1\r\n\r\n[Other]\r\n", "Main", "k", "v",
                  "[Main]\r\na=1\r\nk=v\r\n\r\n[Other]\r\n"},
        WriteCase{"KeepsMixedEndingsAsTheyAre", "[Other]\r\nx=1\n", "Main", "k", "v",
                  "[Other]\r\nx=1\n[Main]\r\nk=v\r\n"},
        WriteCase{"EmptyValue", "[Main]\nk=/old/\n", "Main", "k", "", "[Main]\nk=\n"},
        WriteCase{"KeepsAByteOrderMark", "\xEF\xBB\xBF[Main]\nk=1\n", "Main", "k", "2",
                  "\xEF\xBB\xBF[Main]\nk=2\n"},
        WriteCase{"LeadingBlankOfTheValueReplacesTheOldSpacing", "[Main]\n  k =  old\n", "Main", "k", " new",
                  "[Main]\n  k = new\n", "new"},
        WriteCase{"LeadingBlankOfTheValueAsTheFileHasIt", "[Main]\nk= x\n", "Main", "k", " x",
                  "[Main]\nk= x\n", "x"},
        WriteCase{"NewKeyWithALeadingBlank", "[Main]\n", "Main", "k", "\tx", "[Main]\nk=\tx\n", "x"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IniWrite, CreatesAMissingFileAndLeavesNothingElseBehind) {
    TempDir dir;
    IniFile ini(dir.file("s.ini"));
    ASSERT_TRUE(ini.writeString("Main", "OpenDialogPath", "/img/"));
    // The second write has to find the section made by the first and add to it, without a second
    // [Main].
    ASSERT_TRUE(ini.writeString("Main", "SaveDialogPath", "/out/"));
    EXPECT_EQ(readFile(ini.path()), "[Main]\nOpenDialogPath=/img/\nSaveDialogPath=/out/\n");
    // The file is written by way of a temporary one beside it, which must be gone afterwards.
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"s.ini"});
}

TEST(IniWrite, KeepsTheFilesPermissions) {
    TempDir dir;
    const std::string path = dir.file("s.ini");
    writeFile(path, "[Main]\nk=1\n");
    // A replacement file starts with permissions of its own, so the old ones must be carried over.
    // 0640 differs from the 0644 that a new file gets under the common umask of 022.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(IniFile(path).writeString("Main", "k", "2"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask takes away the file type that st_mode also holds and keeps the permission bits with
    // setuid, setgid and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Renaming a new file over one name would leave the other name with the old text. Writing into the
// existing file keeps both together, so here the inode must stay the same, unlike after an
// ordinary replacement.
TEST(IniWrite, AFileWithTwoNamesIsRewrittenInPlace) {
    TempDir dir;
    const std::string path = dir.file("s.ini");
    const std::string other = dir.file("other.ini");
    // The old value is longer than the new one, so the file has to become shorter; otherwise the
    // tail of the old text would remain behind the new.
    writeFile(path, "[Main]\nk=a longer old value\n; kept\n");
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const ino_t inode = inodeOf(path);
    ASSERT_TRUE(IniFile(path).writeString("Main", "k", "2"));
    EXPECT_EQ(readFile(other), "[Main]\nk=2\n; kept\n");
    EXPECT_EQ(inodeOf(path), inode);
    EXPECT_EQ(inodeOf(other), inode);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"other.ini", "s.ini"}));
}

struct LinkCase {
    const char* name;
    // The text is stored as it is given and counts from the folder of the link: "../b/real.ini" in
    // a/s.ini means b/real.ini. The write starts at the first link of the list, so a chain must be
    // given from its beginning.
    std::vector<std::pair<const char*, const char*>> links; // where each link is and the text it holds
    const char* target;                                     // the file the write must reach
    bool targetExists;
};

class IniLinks : public ::testing::TestWithParam<LinkCase> {};

// Every link stays as it was, the file at the end of the chain gets the value, nothing else appears.
TEST_P(IniLinks, StayLinksAndTheWriteReachesTheirTarget) {
    TempDir dir;
    std::filesystem::create_directory(dir / "a");
    std::filesystem::create_directory(dir / "b");
    if (GetParam().targetExists)
        writeFile(dir / GetParam().target, "[Main]\nk=1\n; kept\n");
    // A link may be made before its target exists, so the order in the list does not matter here
    // and a dangling link needs no special step.
    for (const auto& [where, text] : GetParam().links)
        std::filesystem::create_symlink(text, dir / where);
    // The expected state is the present one with a single entry set, so the comparison at the end
    // covers the links, the folders and any file that should not be there.
    auto expected = snapshotOf(dir.path());
    // A missing target must be created with just the section and the key; an existing one keeps
    // its other line.
    expected[GetParam().target] =
        fileEntry(GetParam().targetExists ? "[Main]\nk=2\n; kept\n" : "[Main]\nk=2\n");

    ASSERT_TRUE(IniFile(dir.file(GetParam().links.front().first)).writeString("Main", "k", "2"));
    EXPECT_EQ(snapshotOf(dir.path()), expected);
}

// In the chain each step counts from the folder of its own link. s.ini leads to a/mid.ini, and the
// "../b/real.ini" in there starts from a/, which gives b/real.ini; counted from the folder of
// s.ini it would lead out of the temporary folder.
INSTANTIATE_TEST_SUITE_P(
    Ini, IniLinks,
    ::testing::Values(
        LinkCase{"RelativeToTheLinksOwnFolder", {{"a/s.ini", "../b/real.ini"}}, "b/real.ini", true},
        LinkCase{"DanglingLinkGetsItsTargetCreated", {{"a/s.ini", "../b/real.ini"}}, "b/real.ini", false},
        LinkCase{
            "ChainOfLinks", {{"s.ini", "a/mid.ini"}, {"a/mid.ini", "../b/real.ini"}}, "b/real.ini", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IniWrite, ThroughALinkUpdatesTheFileItPointsTo) {
    TempDir dir;
    const std::string real = dir.file("real.ini");
    const std::string link = dir.file("s.ini");
    writeFile(real, "[Main]\nk=1\n");
    // The link holds the path of the target as dir.file() gives it, not one relative to the link
    // as in the table above.
    std::filesystem::create_symlink(real, link);
    ASSERT_TRUE(IniFile(link).writeString("Main", "k", "2"));
    // A rename over the link's own name would have put a plain file in its place.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readFile(real), "[Main]\nk=2\n");
}

// `prepare` is a plain function pointer, so its lambdas can capture nothing and get all they need
// from the folder passed in.
struct UnwritableCase {
    const char* name;
    // Prepares the folder and returns the settings path to write.
    std::string (*prepare)(const TempDir& dir);
    // Written by an ordinary user, for whom permissions are not bypassed as they are for root.
    bool withoutPrivileges = false;
};

class IniUnwritable : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(IniUnwritable, FailsAndLeavesEverythingAsItWas) {
    TempDir dir;
    const std::string path = GetParam().prepare(dir);
    // Taken after the preparation, so only what the write itself does can make a difference.
    const auto before = snapshotOf(dir.path());
    const bool written = GetParam().withoutPrivileges ? writtenWithoutPrivileges(path)
                                                      : IniFile(path).writeString("Main", "k", "v");
    // One case takes the write permission from its folder, and without it an ordinary user could
    // not delete the file inside when the temporary folder is cleared away.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        // Links are ruled out first because is_directory() follows them, and on the two links that
        // point at each other it would throw.
        if (!entry.is_symlink() && entry.is_directory())
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(snapshotOf(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Ini, IniUnwritable,
    ::testing::Values(
        UnwritableCase{"FolderMissing", [](const TempDir& d) { return d.file("missing") + "/s.ini"; }},
        UnwritableCase{"FolderIsAFile",
                       [](const TempDir& d) {
                           // A path below a plain file can be neither opened nor created, even by
                           // root.
                           writeFile(d.file("plain"), "data");
                           return d.file("plain") + "/s.ini";
                       }},
        UnwritableCase{"PathIsAFolder",
                       [](const TempDir& d) {
                           std::filesystem::create_directory(d.file("s.ini"));
                           return d.file("s.ini");
                       }},
        // A file we cannot read is never replaced, or its other lines would be lost.
        UnwritableCase{"PathIsAFifo",
                       [](const TempDir& d) {
                           ::mkfifo(d.file("s.ini").c_str(), 0600);
                           return d.file("s.ini");
                       }},
        UnwritableCase{"LinkLoop",
                       [](const TempDir& d) {
                           // Each link names the other, so following them never arrives at a file.
                           // The first is made while its target is still missing.
                           std::filesystem::create_symlink("a.ini", d / "s.ini");
                           std::filesystem::create_symlink("s.ini", d / "a.ini");
                           return d.file("s.ini");
                       }},
        // A read-only file stays as it is even for root, who could replace or open it.
        UnwritableCase{"ReadOnlyFile",
                       [](const TempDir& d) {
                           writeFile(d.file("s.ini"), "[Main]\nk=1\n");
                           std::filesystem::permissions(d / "s.ini", std::filesystem::perms(0444));
                           return d.file("s.ini");
                       }},
        UnwritableCase{"ReadOnlyFileBehindALink",
                       [](const TempDir& d) {
                           // What counts is the mode of the file at the end of the link, so the
                           // link has to be followed before the mode is looked at.
                           writeFile(d.file("real.ini"), "[Main]\nk=1\n");
                           std::filesystem::permissions(d / "real.ini", std::filesystem::perms(0444));
                           std::filesystem::create_symlink("real.ini", d / "s.ini");
                           return d.file("s.ini");
                       }},
        UnwritableCase{"ReadOnlyFileWithTwoNames",
                       [](const TempDir& d) {
                           writeFile(d.file("s.ini"), "[Main]\nk=1\n");
                           std::filesystem::permissions(d / "s.ini", std::filesystem::perms(0444));
                           // A file with two names is rewritten in place instead of replaced, so
                           // this path has to respect the read-only mode too. Opening the file
                           // would not fail for root.
                           std::filesystem::create_hard_link(d / "s.ini", d / "other.ini");
                           return d.file("s.ini");
                       }},
        // The file is its writer's own and the folder writable, so a rename would go through.
        UnwritableCase{"ReadOnlyFileOfAnOrdinaryUser",
                       [](const TempDir& d) {
                           // A subfolder is used so that it can be handed to the writer. The
                           // temporary folder itself keeps its owner and is opened with 0755, so
                           // that the writer can pass through it.
                           const std::string folder = d.file("mine");
                           std::filesystem::create_directory(folder);
                           writeFile(folder + "/s.ini", "[Main]\nk=1\n");
                           ::chmod(d.path().c_str(), 0755);
                           ::chmod((folder + "/s.ini").c_str(), 0444);
                           // Handed over only when the file is in place. If the folder were not
                           // the writer's, making a temporary file in it would fail and hide
                           // whether the file's mode was respected.
                           giveToTheWriter(folder);
                           giveToTheWriter(folder + "/s.ini");
                           return folder + "/s.ini";
                       },
                       true},
        // The file itself is writable: the temporary file beside it cannot be made.
        UnwritableCase{"ReadOnlyFolder",
                       [](const TempDir& d) {
                           // The folder gets mode 0555 last, since an ordinary user could not put
                           // the file into it afterwards. The file has 0666, so its own mode
                           // cannot be the reason for the refusal.
                           const std::string folder = d.file("ro");
                           std::filesystem::create_directory(folder);
                           writeFile(folder + "/s.ini", "[Main]\nk=1\n");
                           ::chmod(d.path().c_str(), 0755);
                           ::chmod((folder + "/s.ini").c_str(), 0666);
                           ::chmod(folder.c_str(), 0555);
                           return folder + "/s.ini";
                       },
                       true}),
    [](const auto& info) { return std::string(info.param.name); });

// The arguments of one write that must be refused; the file is the same for each case.
struct RejectedCase {
    const char* name;
    const char* section;
    const char* key;
    const char* value;
};

class IniRejectedText : public ::testing::TestWithParam<RejectedCase> {};

// Each of these would turn into extra lines or a different key when the file is read again.
TEST_P(IniRejectedText, IsNotWrittenAndTheFileStaysAsItWas) {
    TempDir dir;
    const std::string path = dir.file("s.ini");
    writeFile(path, "[Main]\nk=1\n");
    EXPECT_FALSE(IniFile(path).writeString(GetParam().section, GetParam().key, GetParam().value));
    // Compares the whole text, so a refusal that came after part of the file was written would
    // show.
    EXPECT_EQ(readFile(path), "[Main]\nk=1\n");
}

// Examples of what would be read back: the value "/a\n[Main]/" would end at "/a" and leave
// "[Main]/" as a line of its own, and the key "k=j" with the value "v" would give "k=j=v", which
// is key k with the value "j=v". The key ";k" would be a comment. A key of two blanks is empty
// once trimmed, so it is refused like an empty section.
INSTANTIATE_TEST_SUITE_P(Ini, IniRejectedText,
                         ::testing::Values(RejectedCase{"LineFeedInValue", "Main", "k", "/a\n[Main]/"},
                                           RejectedCase{"CarriageReturnInValue", "Main", "k", "/a\r/"},
                                           RejectedCase{"LineBreakInKey", "Main", "k\nj", "v"},
                                           RejectedCase{"LineBreakInSection", "Ma\nin", "k", "v"},
                                           RejectedCase{"EqualsSignInKey", "Main", "k=j", "v"},
                                           RejectedCase{"KeyLooksLikeASection", "Main", "[k]", "v"},
                                           RejectedCase{"KeyLooksLikeAComment", "Main", ";k", "v"},
                                           RejectedCase{"EmptyKey", "Main", "  ", "v"},
                                           RejectedCase{"EmptySection", "", "k", "v"}),
                         [](const auto& info) { return std::string(info.param.name); });
