// Message boxes, the error guard and the full-stop rule.
#include "Main/MessageBox.h"
#include "box_answerer.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace velkor;

namespace {

// One row of the Yes/No table: the reply given to the box and the answer messageDlg must return
// for it. Rows that leave out the last field run with Yes as the default button.
struct AnswerCase {
    const char* name;
    Reply reply;
    MsgAnswer expected;
    MsgDefault defaultAnswer = MsgDefault::Yes;
};

class YesNoAnswers : public ::testing::TestWithParam<AnswerCase> {};

// Enter is the one reply whose answer changes with the default: Yes on a default of Yes, No on a
// default of No. Escape gives No and the close box gives Closed under both defaults.
TEST_P(YesNoAnswers, EachWayOfAnsweringGivesItsOwnAnswer) {
    // The answerer must exist before the call, because messageDlg returns only once its box has
    // been answered.
    BoxAnswerer answerer({GetParam().reply});
    EXPECT_EQ(messageDlg("Do you want to exit VELKOR ?", MsgKind::Confirmation, MsgButtons::YesNo,
                         GetParam().defaultAnswer),
              GetParam().expected);
    // ASSERT rather than EXPECT, as the lines below read seen[0], which must not happen on an
    // empty list.
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].buttons, QStringList({"&Yes", "&No"}));
    EXPECT_EQ(answerer.seen[0].defaultButton, GetParam().defaultAnswer == MsgDefault::Yes ? "&Yes" : "&No");
    EXPECT_TRUE(noWindowLeftOpen());
}

// The lambda turns the name field into the end of the test's name, so names must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Replies, YesNoAnswers,
    ::testing::Values(AnswerCase{"Yes", Reply::Yes, MsgAnswer::Yes},
                      AnswerCase{"No", Reply::No, MsgAnswer::No},
                      AnswerCase{"EnterTakesTheDefault", Reply::Enter, MsgAnswer::Yes},
                      AnswerCase{"EscapeMeansNo", Reply::Escape, MsgAnswer::No},
                      AnswerCase{"CloseBoxIsNeither", Reply::CloseBox, MsgAnswer::Closed},
                      AnswerCase{"YesOnADefaultNo", Reply::Yes, MsgAnswer::Yes, MsgDefault::No},
                      AnswerCase{"EnterTakesADefaultNo", Reply::Enter, MsgAnswer::No, MsgDefault::No},
                      AnswerCase{"EscapeOnADefaultNo", Reply::Escape, MsgAnswer::No, MsgDefault::No},
                      AnswerCase{"CloseBoxOnADefaultNo", Reply::CloseBox, MsgAnswer::Closed, MsgDefault::No}),
    [](const auto& info) { return std::string(info.param.name); });

struct KindCase {
    MsgKind kind;
    const char* title;
    QMessageBox::Icon icon;
};

class Kinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(Kinds, TitleAndIconFollowTheKind) {
    BoxAnswerer answerer({Reply::Ok});
    EXPECT_EQ(messageDlg("First line\r\nsecond line", GetParam().kind, MsgButtons::Ok), MsgAnswer::Ok);
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].title, GetParam().title);
    EXPECT_EQ(answerer.seen[0].icon, GetParam().icon);
    // The message went in with "\r\n" and must be shown with a plain "\n".
    EXPECT_EQ(answerer.seen[0].text, "First line\nsecond line");
    EXPECT_EQ(answerer.seen[0].buttons, QStringList({"OK"}));
}

INSTANTIATE_TEST_SUITE_P(
    AllKinds, Kinds,
    ::testing::Values(KindCase{MsgKind::Warning, "Warning", QMessageBox::Warning},
                      KindCase{MsgKind::Error, "Error", QMessageBox::Critical},
                      KindCase{MsgKind::Information, "Information", QMessageBox::Information},
                      KindCase{MsgKind::Confirmation, "Confirm", QMessageBox::Question}));

struct StopCase {
    const char* message;
    const char* shown;
};

class FullStop : public ::testing::TestWithParam<StopCase> {};

// The last character is compared with "." (code 46). "l" in "Disk full" is 108, so a stop is
// added; "!" (33), space (32) and ")" (41) lie below it and "." equals it, so those messages stay
// as they are. "/" (47) is the first character above. An empty message stays empty.
TEST_P(FullStop, AddedOnlyAfterACharacterThatSortsAfterIt) {
    EXPECT_EQ(withFullStop(QString::fromUtf8(GetParam().message)), QString::fromUtf8(GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(Rule, FullStop,
                         ::testing::Values(StopCase{"Unable to write to /x/VelkorStaticINI.ini",
                                                    "Unable to write to /x/VelkorStaticINI.ini."},
                                           StopCase{"Disk full", "Disk full."}, StopCase{"Done!", "Done!"},
                                           StopCase{"Ends in a space ", "Ends in a space "},
                                           StopCase{"Already.", "Already."}, StopCase{"(42)", "(42)"},
                                           StopCase{"Code 7", "Code 7."}, StopCase{"/", "/."},
                                           StopCase{"", ""},
                                           StopCase{"Fichier introuvable é", "Fichier introuvable é."}));

TEST(Guard, AFailureIsShownTitledWithTheApplicationAndTheCallerGoesOn) {
    BoxAnswerer answerer({Reply::Ok});
    const bool finished =
        runGuarded([] { throw std::runtime_error("/tmp/out.iso: No space left on device"); });
    // The exception does not leave runGuarded: it becomes a box, and false tells the caller that
    // the work was not finished.
    EXPECT_FALSE(finished);
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].title, "Velkor 2.0");
    EXPECT_EQ(answerer.seen[0].icon, QMessageBox::Critical);
    // The exception's text passes through the full-stop rule too: it ends in "e", so a stop is
    // added.
    EXPECT_EQ(answerer.seen[0].text, "/tmp/out.iso: No space left on device.");
    EXPECT_TRUE(noWindowLeftOpen());
}

TEST(Guard, AHandlerThatSucceedsShowsNothing) {
    BoxAnswerer answerer({Reply::Ok});
    int runs = 0;
    EXPECT_TRUE(runGuarded([&] { ++runs; }));
    // Gives a box that was only queued the chance to come up, so that the check for an empty list
    // means something.
    QApplication::processEvents();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(answerer.seen.empty());
}

} // namespace
