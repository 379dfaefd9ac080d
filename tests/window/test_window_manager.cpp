// What the window manager is told (title-bar buttons, fixed sizes), where the message boxes appear, and the
// banner as the window shows it.
#include "Main/MessageBox.h"
#include "Main/Pictures.h"
#include "window_fixture.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gmock/gmock.h>
#include <optional>
#include <vector>

using namespace velkor;
using ::testing::HasSubstr;

namespace {

// What a message box looked like once it was on screen.
struct ShownBox {
    // The frame rectangle includes the title bar and borders, while the three sizes are those of
    // the box without them.
    Qt::WindowFlags flags;
    QRect frame;
    QSize size;
    QSize minimum;
    QSize maximum;
};

// Looks at the first modal box that comes up, once the window system shows it in its frame, then answers it
// with its first button.
class BoxInspector final {
public:
    // Must be built before the box is opened: messageDlg does not return until the box is
    // answered, so the look and the click have to come from this timer, which fires every 5 ms in
    // the box's own event loop.
    explicit BoxInspector(std::function<void(QMessageBox*)> look = {}) : m_look(std::move(look)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { inspect(); });
        m_timer.start(5);
    }
    std::optional<ShownBox> seen;

private:
    void inspect() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Once a box has been recorded, later ticks do nothing, so the same box is not clicked
        // twice and a second box would stay unanswered.
        if (box == nullptr || !box->isVisible() || seen)
            return;
        // A bound, not a timing check: a window system that never reports a frame still gets an answer.
        const bool framed = box->windowHandle() != nullptr && box->windowHandle()->isExposed() &&
                            !box->windowHandle()->frameMargins().isNull();
        // Only ticks with a visible but unframed box are counted. The 400th goes on regardless,
        // which at 5 ms a tick is about two seconds.
        if (!framed && ++m_waits < 400)
            return;
        // geometry() leaves the frame out, so the margins are added to get the outer rectangle. A
        // 300 x 120 box at (100, 100) with margins of 24 above and 1 on the other sides gives 302
        // x 145 at (99, 76).
        const QMargins frame = box->windowHandle() ? box->windowHandle()->frameMargins() : QMargins();
        seen = ShownBox{box->windowFlags(), box->geometry().marginsAdded(frame), box->size(),
                        box->minimumSize(), box->maximumSize()};
        // Runs before the click, because a callback that asks the X server about the box needs its
        // window to be still there.
        if (m_look)
            m_look(box);
        box->buttons().constFirst()->click();
    }
    std::function<void(QMessageBox*)> m_look;
    QTimer m_timer;
    int m_waits = 0;
};

struct BoxCase {
    const char* name;
    const char* text;
    MsgKind kind;
    MsgButtons buttons;
};

// GoogleTest prints a parameter through this operator when a test fails; without it the struct
// would be shown as raw bytes. It has to stay in the namespace of BoxCase to be found.
std::ostream& operator<<(std::ostream& out, const BoxCase& c) {
    return out << c.name;
}

// A box takes its size from its text, so the cases cover small ones, a wide one with a long path
// and a tall one of eight lines, with both button sets. The names become test name suffixes and
// must be unique, made of letters and digits.
const BoxCase AllBoxes[] = {
    {"ShortInformation", "Done.", MsgKind::Information, MsgButtons::Ok},
    {"ShortQuestion", "Do you want to exit VELKOR ?", MsgKind::Confirmation, MsgButtons::YesNo},
    {"LongError",
     "Unable to open the file /home/someone/Disc images/A rather long folder name/image.gi\r\n"
     "Permission denied\r\nThe output was not written.\r\nCheck the folder and try again; the parts already "
     "found stay in the list so nothing has to be chosen a second time.",
     MsgKind::Error, MsgButtons::Ok},
    {"LongWarning",
     "Line one\r\nLine two\r\nLine three\r\nLine four\r\nLine five\r\nLine six\r\nLine seven\r\nLine eight",
     MsgKind::Warning, MsgButtons::YesNo},
};

// Uses EXPECT because the ASSERT macros cannot be used in a function that returns a value. If no
// box was seen, the caller gets an empty ShownBox and not an access to an empty optional.
ShownBox showAndInspect(const BoxCase& c) {
    BoxInspector inspector;
    messageDlg(QString::fromUtf8(c.text), c.kind, c.buttons);
    EXPECT_TRUE(inspector.seen.has_value());
    EXPECT_TRUE(noWindowLeftOpen());
    return inspector.seen.value_or(ShownBox{});
}

class Boxes : public ::testing::TestWithParam<BoxCase> {};

TEST_P(Boxes, OfferTheCloseBoxButNeitherMaximizeNorResizing) {
    const ShownBox box = showAndInspect(GetParam());
    EXPECT_FALSE(box.flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(box.flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(box.flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(box.flags & Qt::WindowTitleHint);
    // Equal minimum and maximum sizes are what tells the window manager that the box cannot be resized.
    EXPECT_EQ(box.minimum, box.maximum);
    // Equal limits alone would not show that the box has really taken that size.
    EXPECT_EQ(box.size, box.maximum);
}

TEST_P(Boxes, AreCentredOnTheScreenWithTheirFinalSize) {
    const ShownBox box = showAndInspect(GetParam());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Compared in doubles: QRect::center() rounds each way.
    EXPECT_NEAR(box.frame.x() + box.frame.width() / 2.0, screen.x() + screen.width() / 2.0, 1.0);
    // One pixel of tolerance covers odd differences: a 301 pixel wide frame on a 1920 pixel wide
    // screen would need x = 809.5, so at 809 its centre is half a pixel off.
    EXPECT_NEAR(box.frame.y() + box.frame.height() / 2.0, screen.y() + screen.height() / 2.0, 1.0);
}

// Qt's own placement guesses the frame from the windows already shown; the main window is the one a user has.
TEST_F(ShownWindowTest, BoxesOverTheWindowAreCentredOnItsScreen) {
    // All the cases run over the same main window, hence a loop in place of a parameter; the trace
    // names the box that failed.
    for (const BoxCase& c : AllBoxes) {
        SCOPED_TRACE(c.name);
        BoxInspector inspector;
        messageDlg(QString::fromUtf8(c.text), c.kind, c.buttons);
        ASSERT_TRUE(inspector.seen.has_value());
        const QRect frame = inspector.seen->frame;
        const QRect screen = window->screen()->availableGeometry();
        EXPECT_NEAR(frame.x() + frame.width() / 2.0, screen.x() + screen.width() / 2.0, 1.0);
        EXPECT_NEAR(frame.y() + frame.height() / 2.0, screen.y() + screen.height() / 2.0, 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(ShortAndLong, Boxes, ::testing::ValuesIn(AllBoxes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, ShownWindowOffersMinimizeAndCloseButNeitherMaximizeNorResizing) {
    MainWindow window;
    window.show();
    const Qt::WindowFlags flags = window.windowFlags();
    // The window type is a value held in the low bits, not a set of separate flags. Qt::Dialog
    // contains the Qt::Window bit, so only a masked comparison tells them apart.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Window);
    // With this hint Qt drops its default title-bar hints, so each button wanted has to be
    // requested by its own flag, as checked below.
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(window.minimumSize(), QSize(487, 248));
    EXPECT_EQ(window.maximumSize(), QSize(487, 248));
    closeWithoutQuestion(window);
}

// What a window tells an X window manager, as xprop reads it back from the X server.
struct WindowManagerHints {
    // Both masks stay empty when the property is absent or its flags say that the field is not
    // set, which differs from a mask of zero.
    std::optional<unsigned> mwmFunctions;
    std::optional<unsigned> mwmDecorations;
    QString xpropOutput;
};

// winId() gives the X window id that xprop looks up. The call blocks until xprop ends, so the
// window stays open while it is read.
WindowManagerHints readHints(const QWidget* window) {
    QProcess xprop;
    xprop.start(QStandardPaths::findExecutable(QStringLiteral("xprop")),
                {QStringLiteral("-id"), QString::number(window->winId()), QStringLiteral("_MOTIF_WM_HINTS"),
                 QStringLiteral("WM_NORMAL_HINTS")});
    EXPECT_TRUE(xprop.waitForFinished());
    WindowManagerHints hints;
    hints.xpropOutput = QString::fromLocal8Bit(xprop.readAllStandardOutput());
    // _MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = flags, functions, decorations, input mode, status
    const QRegularExpressionMatch motif =
        QRegularExpression(QStringLiteral(R"(_MOTIF_WM_HINTS\S* = (\w+), (\w+), (\w+))"))
            .match(hints.xpropOutput);
    if (motif.hasMatch()) {
        // Base 0 lets toUInt accept the 0x prefix. For "0x3, 0x2c, 0x2a" the flags are 3, so both
        // fields count: 0x2c holds minimize (0x08) and close (0x20) but not maximize (0x10), and
        // 0x2a holds the minimize decoration (0x20) but not the maximize one (0x40).
        const unsigned flags = motif.captured(1).toUInt(nullptr, 0);
        // Bit 1 of the flags declares the functions field valid and bit 2 the decorations field; a
        // number in a field not declared means nothing.
        if (flags & 1u)
            hints.mwmFunctions = motif.captured(2).toUInt(nullptr, 0);
        if (flags & 2u)
            hints.mwmDecorations = motif.captured(3).toUInt(nullptr, 0);
    }
    return hints;
}

// The Motif bits window managers read for the title-bar buttons and for what the user may do.
constexpr unsigned MwmFunctionMinimize = 0x08, MwmFunctionMaximize = 0x10, MwmFunctionClose = 0x20;
// The two fields number their bits differently: 0x20 is close among the functions but minimize
// among the decorations, so a mask must be used with its own field.
constexpr unsigned MwmDecorationMinimize = 0x20, MwmDecorationMaximize = 0x40;

// Empty when the test can run; otherwise why not.
std::string whyNotUnderX11() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return "needs a real X server: run with QT_QPA_PLATFORM=xcb and DISPLAY set";
    if (QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
        return "needs xprop (x11-utils)";
    return {};
}

TEST_F(WindowTest, UnderX11TheWindowManagerIsToldMinimizeAndCloseButNoMaximize) {
    if (const std::string why = whyNotUnderX11(); !why.empty())
        GTEST_SKIP() << why;
    MainWindow window;
    window.show();
    // The window has to be on screen before xprop reads what was set on it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const WindowManagerHints hints = readHints(&window);
    // Stops the test here if either field is missing, since the lines below dereference both.
    ASSERT_TRUE(hints.mwmFunctions && hints.mwmDecorations) << hints.xpropOutput.toStdString();
    EXPECT_FALSE(*hints.mwmFunctions & MwmFunctionMaximize);
    EXPECT_FALSE(*hints.mwmDecorations & MwmDecorationMaximize);
    EXPECT_TRUE(*hints.mwmFunctions & MwmFunctionMinimize);
    EXPECT_TRUE(*hints.mwmDecorations & MwmDecorationMinimize);
    EXPECT_TRUE(*hints.mwmFunctions & MwmFunctionClose);
    // Equal minimum and maximum sizes: the window manager offers neither resizing nor maximizing.
    EXPECT_THAT(hints.xpropOutput.toStdString(), HasSubstr("minimum size: 487 by 248"));
    EXPECT_THAT(hints.xpropOutput.toStdString(), HasSubstr("maximum size: 487 by 248"));
    closeWithoutQuestion(window);
}

TEST(MessageBoxes, UnderX11TheWindowManagerIsToldCloseOnly) {
    if (const std::string why = whyNotUnderX11(); !why.empty())
        GTEST_SKIP() << why;
    std::optional<WindowManagerHints> hints;
    QSize size;
    // The box exists only while messageDlg runs, so its hints and size are copied out from inside
    // the callback and compared after it has closed.
    BoxInspector inspector([&](QMessageBox* box) {
        hints = readHints(box);
        size = box->size();
    });
    messageDlg(QStringLiteral("Do you want to exit VELKOR ?"), MsgKind::Confirmation, MsgButtons::YesNo);
    ASSERT_TRUE(hints && hints->mwmFunctions && hints->mwmDecorations);
    EXPECT_FALSE(*hints->mwmFunctions & (MwmFunctionMaximize | MwmFunctionMinimize));
    EXPECT_FALSE(*hints->mwmDecorations & (MwmDecorationMaximize | MwmDecorationMinimize));
    EXPECT_TRUE(*hints->mwmFunctions & MwmFunctionClose);
    // The expected size comes from the box itself, as it depends on the text and the font.
    const std::string fixed = std::to_string(size.width()) + " by " + std::to_string(size.height());
    EXPECT_THAT(hints->xpropOutput.toStdString(), HasSubstr("minimum size: " + fixed));
    EXPECT_THAT(hints->xpropOutput.toStdString(), HasSubstr("maximum size: " + fixed));
}

// The bounding box of the bright shape that reaches furthest right: the disc.
QRect rightmostBrightShape(const QImage& image) {
    const auto bright = [&](int x, int y) { return qGray(image.pixel(x, y)) > 110; };
    std::optional<QPoint> seed;
    // Columns are scanned from the right edge inwards, so the first bright pixel met belongs to
    // the shape that reaches furthest right. Both loops stop once it is found.
    for (int x = image.width() - 1; x >= 0 && !seed; --x)
        for (int y = 0; y < image.height() && !seed; ++y)
            if (bright(x, y))
                seed = QPoint(x, y);
    // An empty rectangle has height 0, so an image without a bright pixel fails the caller's
    // height check.
    if (!seed)
        return {};
    // Flood fill with an explicit stack over the four direct neighbours. Pixels are indexed row by
    // row: in an image 459 wide, (10, 2) is 2 * 459 + 10 = 928.
    std::vector<bool> seen(static_cast<std::size_t>(image.width() * image.height()), false);
    std::vector<QPoint> todo{*seed};
    QRect box(*seed, *seed);
    while (!todo.empty()) {
        const QPoint p = todo.back();
        todo.pop_back();
        // Neighbours are pushed without a bounds check, so this test must come before the index is
        // computed and the pixel read.
        if (!image.rect().contains(p))
            continue;
        const auto index = static_cast<std::size_t>(p.y() * image.width() + p.x());
        // A pixel can be pushed by several of its neighbours; marking it on the first visit is
        // what makes the loop end.
        if (seen[index] || !bright(p.x(), p.y()))
            continue;
        seen[index] = true;
        // QRect takes both corners as inclusive, so QRect(p, p) is one pixel and the union grows
        // to cover it.
        box |= QRect(p, p);
        todo.insert(todo.end(), {p + QPoint(1, 0), p - QPoint(1, 0), p + QPoint(0, 1), p - QPoint(0, 1)});
    }
    return box;
}

TEST(Banner, KeepsItsSizeAndShowsARoundDiscOnceStretchedToItsPlace) {
    const QImage banner = bannerImage();
    // The stretch below widens by 459 / 425 = 1.08 and flattens by 94 / 150 = 0.63. To look round
    // at 70 pixels, the disc must be about 65 wide and 112 tall in the picture itself, so a change
    // of either size distorts it.
    ASSERT_EQ(banner.size(), QSize(425, 150));
    // Stretched as the banner label shows it.
    const QImage shown = banner.scaled(459, 94, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QRect disc = rightmostBrightShape(shown);
    EXPECT_GE(disc.height(), 60) << "no disc found right of the blocks";
    EXPECT_LE(std::abs(disc.width() - disc.height()), 3)
        << "disc seen as " << disc.width() << " x " << disc.height();
    // right() and bottom() are the last pixel inside the rectangle. With these limits a darker row
    // or column remains at the right, above and below, which shows that the disc is not cut off by
    // the edge.
    EXPECT_LT(disc.right(), shown.width() - 1);
    EXPECT_GT(disc.top(), 0);
    EXPECT_LT(disc.bottom(), shown.height() - 1);
}

} // namespace
