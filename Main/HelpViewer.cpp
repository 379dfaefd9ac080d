#include "Main/HelpViewer.h"

#include <QFileInfo>
#include <QImage>
#include <QTextBrowser>
#include <QVBoxLayout>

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

void showHelpViewer(const HelpDocument& document, QWidget* parent) {
    if (auto* shown = parent->findChild<HelpViewer*>(QString(), Qt::FindDirectChildrenOnly)) {
        shown->raise();
        shown->activateWindow();
        return;
    }
    (new HelpViewer(document, parent))->show();
}

} // namespace velkor
