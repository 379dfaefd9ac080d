#include "Main/HelpViewer.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWindow>

namespace velkor {

HelpViewer::HelpViewer(const HelpDocument& document, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("HelpViewer"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_browser = new QTextBrowser(this);
    m_browser->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);

    QTextDocument* page = m_browser->document();
    page->setBaseUrl(document.base);
    m_browser->setHtml(document.html);
    // Registered by every name the page may use for them, then laid out again to take their size.
    for (const HelpPicture& picture : document.pictures) {
        const QImage image = QImage::fromData(picture.bytes);
        if (image.isNull())
            continue;
        for (const QUrl& name : picture.names)
            page->addResource(QTextDocument::ImageResource, name, image);
    }
    page->markContentsDirty(0, page->characterCount());

    QString title = page->metaInformation(QTextDocument::DocumentTitle);
    if (title.isEmpty())
        title = document.subject.isEmpty() ? QFileInfo(document.path).fileName() : document.subject;
    setWindowTitle(title);
    resize(640, 560);
}

namespace {

// Asked of the window system: QWidget::frameGeometry() keeps what it learnt before the frame existed.
QMargins frameMargins(const QWidget* window) {
    return window != nullptr && window->windowHandle() != nullptr ? window->windowHandle()->frameMargins()
                                                                  : QMargins();
}

} // namespace

void HelpViewer::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Until the window manager has framed it, the owner's frame is the best guess of its own.
    m_assumedFrame = frameMargins(this);
    if (m_assumedFrame.isNull())
        m_assumedFrame = frameMargins(parentWidget() != nullptr ? parentWidget()->window() : nullptr);
    placeOnScreen();
}

bool HelpViewer::event(QEvent* event) {
    const bool handled = QDialog::event(event);
    if ((event->type() == QEvent::Move || event->type() == QEvent::Paint) && isVisible()) {
        const QMargins frame = frameMargins(this);
        if (!frame.isNull() && frame != m_assumedFrame) {
            m_assumedFrame = frame;
            placeOnScreen();
        }
    }
    return handled;
}

void HelpViewer::placeOnScreen() {
    const QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    const QScreen* screen = owner != nullptr && owner->isVisible() ? owner->screen() : this->screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    const QSize inside = size().boundedTo(area.size().shrunkBy(m_assumedFrame));
    const QSize framed = inside.grownBy(m_assumedFrame);
    const QPoint corner(area.x() + (area.width() - framed.width()) / 2,
                        area.y() + (area.height() - framed.height()) / 2);
    // Placed by its inside, which the window manager keeps as given, unlike a corner of a frame it has yet
    // to draw.
    setGeometry(QRect(corner + QPoint(m_assumedFrame.left(), m_assumedFrame.top()), inside));
}

void showHelpViewer(const HelpDocument& document, QWidget* parent) {
    if (auto* shown = parent->findChild<HelpViewer*>(QString(), Qt::FindDirectChildrenOnly)) {
        shown->raise();
        shown->activateWindow();
        return;
    }
    (new HelpViewer(document, parent))->show();
}

} // namespace velkor
