// Where the desktop has no program for the help or the contact addresses, Velkor shows them itself; a
// help document that is damaged or missing is reported.
#include "Main/DesktopOpener.h"
#include "Main/HelpViewer.h"
#include "Main/MakerInfo.h"
#include "box_answerer.h"
#include "scoped_environment.h"
#include "source_tree.h"
#include "window_fixture.h"
#include "window_parts.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QWindow>
#include <gmock/gmock.h>
#include <optional>

using namespace velkor;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The document from the source tree, so these tests read the real help and not a made-up sample.
QString sourceHelp() {
    return sourceFile(QStringLiteral("resources/Velkor_Aide.mht"));
}

// The desktop requests are answered "cannot open", as on a system without a program for them.
class NoDesktopProgram : public ShownWindowTest {
protected:
    void SetUp() override {
        // Put in place before the base fixture starts, so that requests are caught from the
        // beginning. The receiver reads desktopOpens at each request, which lets a test change the
        // answer after SetUp.
        setDesktopRequestReceiver([this](const QUrl& url) {
            desktopRequests.push_back(url);
            return desktopOpens;
        });
        ShownWindowTest::SetUp();
    }
    void TearDown() override {
        setDesktopRequestReceiver({});
        ShownWindowTest::TearDown();
    }

    // The first of the places where the window looks for its help document.
    QString helpPath() const { return QDir(folder()).filePath("Velkor_Aide.mht"); }
    // The viewer is a child of the window and is found through it; the result is null until one
    // has been made.
    HelpViewer* viewer() const { return window->findChild<HelpViewer*>(); }
    // The viewer comes up once the desktop's answer is in.
    HelpViewer* waitForViewer() const {
        // Gives null when no viewer becomes visible in time, so callers assert on the result
        // before they use it.
        return waitFor([this] { return viewer() != nullptr && viewer()->isVisible(); }) ? viewer() : nullptr;
    }
    // Starts from the welcome page. To ask a second time a test clicks the help link itself, as
    // the main menu is already on show.
    void openHelp() {
        click(ui::startButton(*window));
        click(ui::helpLink(*window));
    }

    // Events already queued, the desktop's answers among them, are handled before this returns.
    static void handleQueuedEvents() {
        // The zero timer fires only after the events that were queued before it, and waitFor keeps
        // the event loop turning until then. Tests need this to show that something did not
        // happen.
        bool reached = false;
        QTimer::singleShot(0, [&] { reached = true; });
        EXPECT_TRUE(waitFor([&] { return reached; }));
    }

    std::vector<QUrl> desktopRequests;
    // The answer given to each request; false stands for a desktop without a program.
    bool desktopOpens = false;
};

TEST_F(NoDesktopProgram, HelpIsShownInVelkorsOwnViewer) {
    ASSERT_TRUE(QFile::copy(sourceHelp(), helpPath()));
    openHelp();
    HelpViewer* shown = waitForViewer();
    ASSERT_NE(shown, nullptr);
    // The desktop is asked before the viewer is shown, so even here one request is recorded.
    ASSERT_EQ(desktopRequests.size(), 1u);
    EXPECT_THAT(desktopRequests[0].toLocalFile().toStdString(), EndsWith(".html"));
    EXPECT_EQ(shown->windowTitle(), "Velkor - Help");
    const QString text = shown->browser()->toPlainText();
    EXPECT_THAT(text.toStdString(), HasSubstr("Velkor 2.0 - Help"));
    EXPECT_THAT(text.toStdString(), HasSubstr("What is a concatenation?"));
    EXPECT_THAT(text.toStdString(), Not(HasSubstr("Content-Type")))
        << "the archive's headers are not part of the page";

    // Asked again, the same viewer comes forward.
    click(ui::helpLink(*window));
    handleQueuedEvents();
    // The desktop is asked anew each time; its first refusal is not remembered.
    EXPECT_EQ(desktopRequests.size(), 2u);
    // Hidden viewers would be counted too, so this shows that a second one was not made.
    EXPECT_EQ(window->findChildren<HelpViewer*>().size(), 1);
}

// Centred on the small fixed window, the viewer's title bar would start above the screen, out of reach.
TEST_F(NoDesktopProgram, TheViewerIsWhollyOnTheScreenWithItsTitleBar) {
    ASSERT_TRUE(QFile::copy(sourceHelp(), helpPath()));
    openHelp();
    HelpViewer* shown = waitForViewer();
    ASSERT_NE(shown, nullptr);
    const QRect area = shown->screen()->availableGeometry();
    const QMargins frame = shown->windowHandle()->frameMargins();
    // geometry() leaves out the window's frame, so the margins are added to bring the title bar
    // into the rectangle. Without them a title bar above the screen's edge would go unnoticed.
    const QRect framed = shown->geometry().marginsAdded(frame);
    EXPECT_TRUE(area.contains(framed))
        << "screen " << area.x() << "," << area.y() << " " << area.width() << "x" << area.height()
        << "; viewer " << framed.x() << "," << framed.y() << " " << framed.width() << "x" << framed.height();
    // Keeps the viewer from passing the check above merely by being shrunk to next to nothing.
    EXPECT_GE(shown->width(), 300);
    EXPECT_GE(shown->height(), 200);
}

enum class Request { Help, Mail };

// One desktop to imitate: what is asked for, and how xdg-open ends.
struct XdgOpenCase {
    const char* name;
    Request request;
    // None: there is no xdg-open at all.
    std::optional<int> exitCode;
};

// The requests go to xdg-open for real, on a PATH that holds only what the test puts there: nothing, or an
// xdg-open that notes what it was asked and exits as the real one does when it finds no program.
class XdgOpenFindsNoProgram : public ShownWindowTest, public ::testing::WithParamInterface<XdgOpenCase> {
protected:
    // No receiver is set here, so the requests take the real way out. The script and PATH have to
    // be ready before the window is used.
    void SetUp() override {
        ASSERT_TRUE(m_bin.isValid());
        if (const std::optional<int> code = GetParam().exitCode) {
            const QString script = m_bin.filePath("xdg-open");
            // The script writes its first argument to the "asked" file without a line end, so the
            // text can be compared exactly. It names /bin/sh by its full path, because PATH leads
            // nowhere but to this folder.
            ASSERT_TRUE(writeAll(script, "#!/bin/sh\nprintf '%s' \"$1\" > '" +
                                             QFile::encodeName(askedPath()) + "'\nexit " +
                                             QByteArray::number(*code) + "\n"));
            // A newly written file is not executable, and without this right the script could not
            // be started as a program.
            ASSERT_TRUE(QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        m_path.emplace("PATH", QFile::encodeName(m_bin.path()));
        ShownWindowTest::SetUp();
    }
    void TearDown() override {
        ShownWindowTest::TearDown();
        // PATH is put back after the window's fixture has ended, the reverse of the order in
        // SetUp.
        m_path.reset();
    }
    QString askedPath() const { return m_bin.filePath("asked"); }

private:
    // Declared before m_path and so destroyed after it: the folder exists for as long as PATH can
    // point to it.
    QTemporaryDir m_bin;
    std::optional<ScopedEnvironment> m_path;
};

TEST_P(XdgOpenFindsNoProgram, VelkorShowsTheHelpOrTheAddressItself) {
    if (GetParam().request == Request::Help) {
        ASSERT_TRUE(QFile::copy(sourceHelp(), QDir(folder()).filePath("Velkor_Aide.mht")));
        click(ui::startButton(*window));
        click(ui::helpLink(*window));
        // The outcome of starting xdg-open comes later than the click, so the viewer has to be
        // waited for.
        const bool shownUp = waitFor([&] {
            auto* shown = window->findChild<HelpViewer*>();
            return shown != nullptr && shown->isVisible();
        });
        ASSERT_TRUE(shownUp) << "no viewer came up";
        EXPECT_THAT(window->findChild<HelpViewer*>()->browser()->toPlainText().toStdString(),
                    HasSubstr("Velkor 2.0 - Help"));
    } else {
        BoxAnswerer answerer({Reply::Ok});
        click(ui::mailLink(*window));
        // The box also comes up some time after the click, once it is known that no program took
        // the address.
        ASSERT_TRUE(waitFor([&] { return !answerer.seen.empty(); })) << "no box came up";
        EXPECT_EQ(answerer.seen[0].title, "Information");
        EXPECT_THAT(answerer.seen[0].text.toStdString(), EndsWith(maker::MailAddress));
    }
    // Only where a script was put in place is there an "asked" file to read. It shows that the
    // request did reach xdg-open before Velkor stepped in.
    if (GetParam().exitCode) {
        const QString asked = QString::fromUtf8(readAll(askedPath()));
        if (GetParam().request == Request::Help)
            EXPECT_THAT(asked.toStdString(), EndsWith("/Velkor_Aide.html"));
        else
            EXPECT_EQ(asked, "mailto:" + QString::fromUtf8(maker::MailAddress));
    }
}

// A missing xdg-open and the exit codes 3 and 4 must all end the same way for the user.
INSTANTIATE_TEST_SUITE_P(Desktops, XdgOpenFindsNoProgram,
                         ::testing::Values(XdgOpenCase{"HelpWithoutXdgOpen", Request::Help, std::nullopt},
                                           XdgOpenCase{"HelpNoProgramForHtml", Request::Help, 3},
                                           XdgOpenCase{"MailWithoutXdgOpen", Request::Mail, std::nullopt},
                                           XdgOpenCase{"MailNoProgramForMailto", Request::Mail, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// A picture of 3 by 2 pixels, a size the test can recognise after decoding. A new QImage has
// undefined pixels, so it is filled before it is saved.
QByteArray pngBytes() {
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST_F(NoDesktopProgram, PicturesOfTheArchiveAndQuotedPrintableTextComeThrough) {
    const QByteArray png = pngBytes().toBase64();
    // The page reaches one picture by a name relative to its own Content-Location and the other by
    // Content-ID. In its text "=3D" stands for "=", "=C3=A9" for the two UTF-8 bytes of "é", and
    // "=" at a line's end joins the lines, giving "one long line". The boundary stands on a
    // continued header line, and the first picture's base64 is broken after 10 characters; both
    // must be read correctly.
    const QByteArray archive =
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/related;\r\n\tboundary=\"=_b\"; type=\"text/html\"\r\n"
        "\r\n"
        "--=_b\r\n"
        "Content-Type: text/html; charset=\"utf-8\"\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n"
        "Content-Location: file:///C:/Docs/Aide.htm\r\n"
        "\r\n"
        "<html><head><title>Aide</title></head><body><h1>Caf=C3=A9 help</h1><p>one long =\r\n"
        "line</p><img src=3D\"Aide_files/one.png\"><img src=3D\"cid:two@here\"></body></html>\r\n"
        "--=_b\r\n"
        "Content-Type: image/png\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "Content-Location: file:///C:/Docs/Aide_files/one.png\r\n"
        "\r\n" +
        png.left(10) + "\r\n" + png.mid(10) +
        "\r\n"
        "--=_b\r\n"
        "Content-Type: image/png\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "Content-ID: <two@here>\r\n"
        "\r\n" +
        png +
        "\r\n"
        "--=_b--\r\n";
    ASSERT_TRUE(writeAll(helpPath(), archive));
    openHelp();
    HelpViewer* shown = waitForViewer();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->windowTitle(), "Aide");
    EXPECT_THAT(shown->browser()->toPlainText().toStdString(), HasSubstr("Café help"));
    EXPECT_THAT(shown->browser()->toPlainText().toStdString(), HasSubstr("one long line"));
    QTextDocument* page = shown->browser()->document();
    for (const char* name : {"Aide_files/one.png", "cid:two@here"}) {
        // The resources are looked up under the very names the page uses in its img tags.
        const QVariant picture = page->resource(QTextDocument::ImageResource, QUrl(name));
        ASSERT_TRUE(picture.canConvert<QImage>()) << name;
        // The size shows that the picture was really decoded, beyond being found.
        EXPECT_EQ(picture.value<QImage>().size(), QSize(3, 2)) << name;
    }
    // The page handed to the desktop carries both pictures inside it.
    ASSERT_EQ(desktopRequests.size(), 1u);
    const QByteArray html = readAll(desktopRequests[0].toLocalFile());
    // Both parts hold the same picture, so one search string must occur twice. The base64 has to
    // be in one piece again, without the line break of the first part.
    EXPECT_EQ(html.count("src=\"data:image/png;base64," + png + "\""), 2) << html.toStdString();
    EXPECT_THAT(html.toStdString(), HasSubstr("Caf\xC3\xA9 help"));
}

// The reason is set into the middle of the report, between "cannot be read: " and the closing
// stop, so it has no capital and no stop of its own.
struct CorruptCase {
    const char* name;
    QByteArray content;
    const char* reason;
};

class CorruptHelp : public NoDesktopProgram, public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(CorruptHelp, IsReportedWithTheFileAndWhatIsWrong) {
    ASSERT_TRUE(writeAll(helpPath(), GetParam().content));
    BoxAnswerer answerer({Reply::Ok});
    openHelp();
    // Checked without waiting: the document is read while the click is handled, and the report is
    // answered within it.
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].title, "Error");
    EXPECT_EQ(
        answerer.seen[0].text.toStdString(),
        QString("The help document %1 cannot be read: %2.").arg(helpPath(), GetParam().reason).toStdString());
    // A damaged document is found out before the desktop is asked, so nothing is handed over and
    // no viewer is made.
    EXPECT_TRUE(desktopRequests.empty());
    EXPECT_EQ(viewer(), nullptr);
}

// Multiparts inside multiparts, each with its own boundary, the innermost holding the page.
QByteArray nestedArchive(int depth) {
    // The depth counts the multiparts inside the outer one. nestedArchive(1) opens b0, holds a
    // part that opens b1, puts the page in there, and closes b1, then b0.
    QByteArray archive = "Content-Type: multipart/mixed; boundary=b0\r\n\r\n";
    // Each new multipart is a part of the one around it, so it starts with the marker of level - 1
    // and declares the boundary of its own level.
    for (int level = 1; level <= depth; ++level)
        archive += "--b" + QByteArray::number(level - 1) + "\r\nContent-Type: multipart/mixed; boundary=b" +
                   QByteArray::number(level) + "\r\n\r\n";
    archive += "--b" + QByteArray::number(depth) + "\r\nContent-Type: text/html\r\n\r\n<p>help</p>\r\n";
    // Closed from the inside out, down to the outer b0, so that the archive is complete and its
    // depth is the only thing that can be objected to.
    for (int level = depth; level >= 0; --level)
        archive += "--b" + QByteArray::number(level) + "--\r\n";
    return archive;
}

// A small part that is complete in itself: header, empty line, page. The cases below put it
// between markers of their own.
const QByteArray HtmlPart = "Content-Type: text/html\r\n\r\n<p>help</p>\r\n";

// The cases call for different reasons, so a general failure would not pass. For CutShort, 30
// characters keep the 23 of the header line, two line ends (4) and "<p>", so the header is whole
// and the body breaks off. In DamagedBase64 the page itself is good, but the "*" in the picture's
// text is enough to refuse the document. Nine inner levels are too many, while three must still
// open.
INSTANTIATE_TEST_SUITE_P(
    Archives, CorruptHelp,
    ::testing::Values(
        CorruptCase{"Empty", "", "it is not a MIME archive"},
        CorruptCase{"NotMime", "\x89PNG\r\n\x1a\nbinary", "it is not a MIME archive"},
        CorruptCase{"NoBoundary", "Content-Type: multipart/related\r\n\r\n--x\r\n" + HtmlPart + "--x--\r\n",
                    "it has no valid boundary between its parts"},
        CorruptCase{"BoundaryMarksNothing",
                    "Content-Type: multipart/related; boundary=\"x\"\r\n\r\n--y\r\n" + HtmlPart,
                    "its boundary marks no part"},
        CorruptCase{"CutShort",
                    "Content-Type: multipart/related; boundary=\"x\"\r\n\r\n--x\r\n" + HtmlPart.left(30),
                    "it ends before its last part does"},
        CorruptCase{
            "PartWithoutHeaderEnd",
            "Content-Type: multipart/related; boundary=x\r\n\r\n--x\r\nContent-Type: text/html\r\n--x--\r\n",
            "a part has no end to its header"},
        CorruptCase{
            "DamagedBase64",
            "Content-Type: multipart/related; boundary=x\r\n\r\n--x\r\n" + HtmlPart +
                "--x\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n\r\niVB*Rw0\r\n"
                "--x--\r\n",
            "a part's base64 text is damaged"},
        CorruptCase{"UnknownEncoding",
                    "Content-Type: multipart/related; boundary=x\r\n\r\n--x\r\nContent-Type: text/html\r\n"
                    "Content-Transfer-Encoding: x-rot13\r\n\r\n<p>uryc</p>\r\n--x--\r\n",
                    "a part uses the unknown encoding \"x-rot13\""},
        CorruptCase{
            "NoHtmlPage",
            "Content-Type: multipart/related; boundary=x\r\n\r\n--x\r\nContent-Type: text/plain\r\n\r\n"
            "help\r\n--x--\r\n",
            "it holds no HTML page"},
        CorruptCase{"NestedTooDeeply", nestedArchive(9), "its parts are nested too deeply"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NoDesktopProgram, WhereTheDesktopOpensThemVelkorShowsNothingItself) {
    // Takes effect although SetUp has already run, as the receiver looks at this member at each
    // request.
    desktopOpens = true;
    ASSERT_TRUE(QFile::copy(sourceHelp(), helpPath()));
    BoxAnswerer answerer({Reply::Ok});
    click(ui::mailLink(*window));
    openHelp();
    // A viewer or a box that was on its way would come up here, before the checks that there is
    // none.
    handleQueuedEvents();
    EXPECT_EQ(desktopRequests.size(), 2u);
    EXPECT_EQ(viewer(), nullptr);
    EXPECT_TRUE(answerer.seen.empty());
}

TEST_F(NoDesktopProgram, APageInsideNestedMultipartsIsFound) {
    // Four multiparts in all, b0 to b3, with the page in the innermost.
    ASSERT_TRUE(writeAll(helpPath(), nestedArchive(3)));
    openHelp();
    HelpViewer* shown = waitForViewer();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->browser()->toPlainText(), "help");
}

// An installed tree moved elsewhere (cmake --install --prefix DIR, a copy under /opt): the program in
// DIR/bin finds its help in DIR/share/velkor/.
TEST_F(NoDesktopProgram, HelpIsFoundInTheShareFolderBesideTheProgramsFolder) {
    QTemporaryDir prefix;
    ASSERT_TRUE(QDir().mkpath(prefix.filePath("bin")));
    ASSERT_TRUE(QDir().mkpath(prefix.filePath("share/velkor")));
    ASSERT_TRUE(QFile::copy(sourceHelp(), prefix.filePath("share/velkor/Velkor_Aide.mht")));
    // Changed when the window is already there, so the folder counts at the moment the help is
    // asked for. The new bin folder holds no help document, which leaves the share folder beside
    // it.
    MainWindow::setProgramFolder(prefix.filePath("bin"));
    openHelp();
    HelpViewer* shown = waitForViewer();
    ASSERT_NE(shown, nullptr);
    EXPECT_THAT(shown->browser()->toPlainText().toStdString(), HasSubstr("Velkor 2.0 - Help"));
}

TEST_F(NoDesktopProgram, MissingHelpNamesThePlacesLookedIn) {
    // This place is fixed when the program is built. A help document that is really installed
    // there would be found, and the test could not see the failure it is about.
    const QString installed = QStringLiteral(VELKOR_INSTALL_DATADIR "/velkor/Velkor_Aide.mht");
    if (QFile::exists(installed))
        GTEST_SKIP() << "the help is installed at " << installed.toStdString();
    // cleanPath resolves the "..", as the message shows the path in its short form and is compared
    // character by character.
    const QString besideBin = QDir::cleanPath(folder() + "/../share/velkor/Velkor_Aide.mht");
    if (QFile::exists(besideBin))
        GTEST_SKIP() << "a help document lies at " << besideBin.toStdString();
    BoxAnswerer answerer({Reply::Ok});
    openHelp();
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].title, "Error");
    // The places are listed in order: the program's folder, the share folder beside it, then the
    // installed one.
    EXPECT_EQ(answerer.seen[0].text, "The help document Velkor_Aide.mht was not found.\nLooked for:\n" +
                                         helpPath() + "\n" + besideBin + "\n" + installed);
    EXPECT_TRUE(desktopRequests.empty());
}

// The control is a function and not a widget, because the table is made before there is a window
// to take it from.
struct ContactCase {
    const char* name;
    QWidget* (*control)(MainWindow&);
    const char* shown;
};

class ContactWithoutProgram : public NoDesktopProgram, public ::testing::WithParamInterface<ContactCase> {};

// The box is read and answered here, as its text must be selectable too.
TEST_P(ContactWithoutProgram, ShowsTheAddressToCopy) {
    QString title, text;
    Qt::TextInteractionFlags flags;
    // Counts the turns in which the box was up but its text not yet selectable.
    int polls = 0;
    QTimer reader;
    // Runs every millisecond and handles one box: a title that is no longer empty marks it as
    // done. After 49 turns of waiting the 50th takes the flags as they are, so a box that never
    // becomes selectable fails the check below and does not hang the test.
    QObject::connect(&reader, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || !title.isEmpty())
            return;
        // The box is made selectable once it is up; give it a few turns.
        if (!box->textInteractionFlags().testFlag(Qt::TextSelectableByMouse) && ++polls < 50)
            return;
        title = box->windowTitle();
        text = box->text();
        flags = box->textInteractionFlags();
        // Clicked last, after title, text and flags have been copied, as the box may be gone once
        // it is answered.
        box->button(QMessageBox::Ok)->click();
    });
    // Started before the click, so that it is already running if the click does not return until
    // the box is closed.
    reader.start(1);
    click(GetParam().control(*window));
    ASSERT_TRUE(waitFor([&] { return !title.isEmpty(); })) << "no box came up";
    EXPECT_EQ(title, "Information");
    // The address stands alone on the last line of the box.
    EXPECT_THAT(text.toStdString(), EndsWith("\n" + std::string(GetParam().shown)));
    EXPECT_TRUE(flags.testFlag(Qt::TextSelectableByMouse));
    EXPECT_EQ(desktopRequests.size(), 1u);
}

// The lambdas capture nothing, so they convert to the plain function pointer in ContactCase, and
// each widens its control to QWidget. The donate button shows the web address.
INSTANTIATE_TEST_SUITE_P(
    Links, ContactWithoutProgram,
    ::testing::Values(
        ContactCase{"Mail", [](MainWindow& w) -> QWidget* { return ui::mailLink(w); }, maker::MailAddress},
        ContactCase{"Web", [](MainWindow& w) -> QWidget* { return ui::webLink(w); }, maker::WebAddress},
        ContactCase{"Donate", [](MainWindow& w) -> QWidget* { return ui::donateButton(w); },
                    maker::WebAddress}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
