/*
 * Checks how the two dialog folders are kept in an ini file, by what the calls return and by the
 * exact text left on disk. Each test has a temporary folder of its own, where it writes a file or
 * leaves it absent before calling readSettings or writeSettings. A write gives no value on success
 * and a message with the path on failure. The open key is stored before the save key, and the
 * partial-write table depends on that order.
 */
#include "core/desktop/settings.h"

#include "temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace velkor;
using velkor::testing::readFile;
using velkor::testing::TempDir;
using velkor::testing::writeFile;

TEST(Settings, MissingFileReadsAsEmptyFoldersAndWritingCreatesItWithBothKeys) {
    TempDir dir;
    const std::string path = dir.file(SettingsFileName);
    const DialogFolders first = readSettings(path);
    EXPECT_EQ(first.openDialogPath, "");
    EXPECT_EQ(first.saveDialogPath, "");

    EXPECT_EQ(writeSettings(path, {"/img/", ""}), std::nullopt);
    EXPECT_EQ(readFile(path), "[Main]\nOpenDialogPath=/img/\nSaveDialogPath=\n");
}

TEST(Settings, RoundTripKeepsOtherLinesAndForgetsAnUnusedDialog) {
    TempDir dir;
    const std::string path = dir.file(SettingsFileName);
    // Lower-case names, CRLF line ends and the save key first: keys are found whatever their case,
    // and a write must keep the file's own spelling, line ends and order.
    writeFile(path, "; kept\r\n[main]\r\nsavedialogpath=/old/\r\nopendialogpath=/img/\r\n[Other]\r\nx=1\r\n");
    const DialogFolders read = readSettings(path);
    EXPECT_EQ(read.openDialogPath, "/img/");
    EXPECT_EQ(read.saveDialogPath, "/old/");

    EXPECT_EQ(writeSettings(path, {"/img2/", ""}), std::nullopt);
    EXPECT_EQ(readFile(path),
              "; kept\r\n[main]\r\nsavedialogpath=\r\nopendialogpath=/img2/\r\n[Other]\r\nx=1\r\n");
    const DialogFolders again = readSettings(path);
    EXPECT_EQ(again.openDialogPath, "/img2/");
    EXPECT_EQ(again.saveDialogPath, "");
}

TEST(Settings, UnwritableFolderGivesTheMessageWithTheFullPath) {
    TempDir dir;
    // The folder "missing" is not created here, and writeSettings must not create it either;
    // making folders is a separate step.
    const std::string path = dir.file("missing") + "/" + SettingsFileName;
    EXPECT_EQ(writeSettings(path, {"/img/", "/out/"}), "Unable to write to " + path);
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

struct PartialWriteCase {
    const char* name;
    DialogFolders folders;
    const char* fileAfter;
};

class SettingsPartialWrite : public ::testing::TestWithParam<PartialWriteCase> {};

// A folder name may hold a line break on this system; such a key cannot be stored, and writing stops there.
TEST_P(SettingsPartialWrite, StopsAtTheFirstKeyThatCannotBeWritten) {
    TempDir dir;
    const std::string path = dir.file(SettingsFileName);
    // Both keys start with old values, so the text afterwards shows which were replaced: when only
    // the save folder is bad, the open key already holds /new/ and the save key still /s/.
    writeFile(path, "[Main]\nOpenDialogPath=/o/\nSaveDialogPath=/s/\n");
    EXPECT_EQ(writeSettings(path, GetParam().folders), "Unable to write to " + path);
    EXPECT_EQ(readFile(path), GetParam().fileAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsPartialWrite,
    ::testing::Values(PartialWriteCase{"OpenFailsSoSaveIsNotAttempted",
                                       {"/a\nb/", "/new/"},
                                       "[Main]\nOpenDialogPath=/o/\nSaveDialogPath=/s/\n"},
                      PartialWriteCase{"SaveFailsAfterOpenWasWritten",
                                       {"/new/", "/a\nb/"},
                                       "[Main]\nOpenDialogPath=/new/\nSaveDialogPath=/s/\n"}),
    [](const auto& info) { return std::string(info.param.name); });
