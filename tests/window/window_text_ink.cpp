// Prints how large and how heavy every text of the window is drawn: for each page, each control that shows
// a text, the height and width of the text's ink in the window's own (logical) pixels, the ink's mass (the
// darkness it adds, one for each logical pixel it fills whole) and whether its font is bold; then the texts
// of a message box and its icon, and the size in pixels of the banner picture in use. The display-scale test
// runs it once per scale factor, as a program of its own, because Qt reads QT_SCALE_FACTOR only when it
// starts. Output, one line each: NAME<TAB>INK_HEIGHT<TAB>INK_WIDTH<TAB>INK_MASS<TAB>BOLD (1 or 0),
// icon<TAB>DEVICE_WIDTH<TAB>DEVICE_HEIGHT<TAB>RATIO<TAB>UNIFORM_BLOCKS, and banner<TAB>WIDTH<TAB>HEIGHT.
#include "Main/MainWindow.h"
#include "Main/MessageBox.h"
#include "window_parts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace {

using velkor::MainWindow;

QString textOf(const QWidget* widget) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->pixmap().isNull() ? label->text() : QString();
    return {};
}

void setTextOf(QWidget* widget, const QString& text) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(text);
}

struct Ink {
    QSizeF size;
    double mass = 0;
};

// The ink is what drawing the text adds: the control is grabbed with its text and without, and the
// pixels that differ are the text's. Measured in device pixels, given back in logical ones; the mass
// counts every difference, the faint edges of the letters too, as a share of the largest there can be.
Ink inkOf(QWidget* widget) {
    const QString text = textOf(widget);
    const QImage with = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    setTextOf(widget, QString());
    const QImage without = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    setTextOf(widget, text);
    if (with.size() != without.size())
        return {};
    int top = with.height(), bottom = -1, left = with.width(), right = -1;
    double darkness = 0;
    for (int y = 0; y < with.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(with.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(without.constScanLine(y));
        for (int x = 0; x < with.width(); ++x) {
            const int difference = std::abs(qRed(a[x]) - qRed(b[x])) + std::abs(qGreen(a[x]) - qGreen(b[x])) +
                                   std::abs(qBlue(a[x]) - qBlue(b[x]));
            darkness += difference / (3.0 * 255);
            if (difference < 24)
                continue;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    if (bottom < 0)
        return {};
    const qreal ratio = with.devicePixelRatio();
    return {{(right - left + 1) / ratio, (bottom - top + 1) / ratio}, darkness / (ratio * ratio)};
}

void print(const QString& name, qreal first, qreal second) {
    std::printf("%s\t%.2f\t%.2f\n", qPrintable(name), first, second);
}

void print(const QString& name, const Ink& ink, bool bold) {
    std::printf("%s\t%.2f\t%.2f\t%.2f\t%d\n", qPrintable(name), ink.size.height(), ink.size.width(), ink.mass,
                bold ? 1 : 0);
}

// Every visible control of the window that shows a text, each measured once.
void measureShownTexts(QWidget& window, const QString& page, std::set<QString>& measured) {
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        const QString text = textOf(widget).trimmed();
        if (!widget->isVisible() || text.isEmpty())
            continue;
        // A message box's buttons have no names of their own.
        const QString name = widget->objectName().isEmpty() ? text : widget->objectName();
        if (!measured.insert(name).second)
            continue;
        print(page + QLatin1Char('/') + name, inkOf(widget), widget->font().bold());
    }
}

// The message box's icon: its size in device pixels, its device pixel ratio, and the share of its
// two-by-two blocks with something drawn that are of one colour, as in a picture enlarged pixel by pixel.
void printIcon(const QPixmap& icon) {
    const QImage image = icon.toImage().convertToFormat(QImage::Format_ARGB32);
    int drawn = 0, uniform = 0;
    for (int y = 0; y + 1 < image.height(); y += 2) {
        for (int x = 0; x + 1 < image.width(); x += 2) {
            const QRgb block[] = {image.pixel(x, y), image.pixel(x + 1, y), image.pixel(x, y + 1),
                                  image.pixel(x + 1, y + 1)};
            if (std::all_of(std::begin(block), std::end(block), [](QRgb c) { return qAlpha(c) == 0; }))
                continue;
            ++drawn;
            uniform += std::all_of(std::begin(block), std::end(block), [&](QRgb c) { return c == block[0]; });
        }
    }
    std::printf("icon\t%d\t%d\t%.2f\t%.3f\n", icon.width(), icon.height(), icon.devicePixelRatio(),
                drawn == 0 ? 1.0 : double(uniform) / drawn);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir settings;
    MainWindow::setProgramFolder(settings.path());
    auto window = std::make_unique<MainWindow>();
    window->show();
    QApplication::processEvents();

    std::set<QString> measured;
    for (int index = 0; index < ui::pages(*window)->count(); ++index) {
        ui::pages(*window)->setCurrentIndex(index);
        QApplication::processEvents();
        measureShownTexts(*window, ui::pages(*window)->currentWidget()->objectName(), measured);
    }

    // A message box, measured while it is open, then answered.
    QTimer::singleShot(0, [&measured] {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr)
            return;
        measureShownTexts(*box, QStringLiteral("box"), measured);
        if (auto* message = qobject_cast<QMessageBox*>(box)) {
            printIcon(message->iconPixmap());
            message->button(QMessageBox::Ok)->click();
        }
    });
    velkor::messageDlg(QStringLiteral("File already exists !"), velkor::MsgKind::Error,
                       velkor::MsgButtons::Ok);

    const QPixmap banner = ui::bannerPicture(*window)->pixmap();
    print(QStringLiteral("banner"), banner.width(), banner.height());
    window->hide();
    window.reset();
    return 0;
}
