// The help says what the program does: sentences that were once true and are no more must not come back,
// and the help, the README and the manual page say the same things about the same behaviours.
#include "Main/HelpDocument.h"
#include "source_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextDocument>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace velkor;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The help as a reader sees it: the page's text, without markup, with its lines joined.
std::string helpText() {
    HelpDocument help;
    if (const std::optional<QString> failure =
            loadHelpDocument(sourceFile(QStringLiteral("resources/Velkor_Aide.mht")), help))
        return "cannot read the help: " + failure->toStdString();
    QTextDocument page;
    page.setHtml(help.html);
    return page.toPlainText().simplified().toStdString();
}

std::string fileText(const char* relative) {
    QFile file(sourceFile(QString::fromUtf8(relative)));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).simplified().toStdString()
                                          : std::string("cannot read ") + relative;
}

class GoneSentence : public ::testing::TestWithParam<const char*> {};

TEST_P(GoneSentence, IsNotInTheHelp) {
    EXPECT_THAT(helpText(), Not(HasSubstr(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(
    Help, GoneSentence,
    ::testing::Values(
        // "Overwrite ?" Yes deletes nothing: the old ISO stays until the new one replaces it.
        "deletes it at once",
        // The delete question is about the incomplete part file, never the ISO.
        "After a stopped join the ISO file holds only part of the image", "It cannot be used; Yes deletes it",
        // The part file has its own name.
        "disc.iso.part ", "may need the right to raise priorities"));

struct SharedFact {
    const char* name;
    const char* help;
    const char* readme;
    const char* manual; // in the page's source, with its escapes
};

std::ostream& operator<<(std::ostream& out, const SharedFact& fact) {
    return out << fact.name;
}

class SaidEverywhere : public ::testing::TestWithParam<SharedFact> {};

TEST_P(SaidEverywhere, ByTheHelpTheReadmeAndTheManualPage) {
    EXPECT_THAT(helpText(), HasSubstr(GetParam().help));
    EXPECT_THAT(fileText("README.md"), HasSubstr(GetParam().readme));
    EXPECT_THAT(fileText("packaging/velkor.1"), HasSubstr(GetParam().manual));
}

INSTANTIATE_TEST_SUITE_P(
    Facts, SaidEverywhere,
    ::testing::Values(
        SharedFact{"PartFileName", "disc.iso.velkor-part", "disc.iso.velkor-part", "disc.iso.velkor\\-part"},
        SharedFact{"OverwriteDeletesNothing", "Yes deletes nothing", "deletes nothing", "deletes nothing"},
        SharedFact{"DeleteQuestionSparesTheIso", "never deleted by either answer",
                   "never deleted by either answer", "never deleted by either answer"},
        SharedFact{"ListKeys", "Ctrl+Up and Ctrl+Down", "Ctrl+Up / Ctrl+Down", "Ctrl+Up and Ctrl+Down"},
        SharedFact{"DeleteKey", "the Delete key", "Delete", "with Delete"},
        SharedFact{"SetsInNumberOrder", "added together are put in number order",
                   "added together are put in number order", "added together are put in number order"},
        SharedFact{"PriorityForAnOrdinaryUser", "needs privileges", "need privileges", "need privileges"},
        SharedFact{"ImageStructures", "MBR or GPT partition table", "MBR and GPT partition tables",
                   "MBR and GPT partition tables"},
        SharedFact{"ImplantedMd5", "implantisomd5", "implantisomd5", "implantisomd5"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
