#pragma once

#include "Main/HelpDocument.h"

#include <QDialog>

class QTextBrowser;

namespace velkor {

// The help shown by Velkor itself, where the desktop has no program to show it.
class HelpViewer final : public QDialog {
    Q_OBJECT
public:
    HelpViewer(const HelpDocument& document, QWidget* parent);
    QTextBrowser* browser() const { return m_browser; }

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Centred on the screen of the window, smaller than the screen's free area with its frame: centred on
    // the small fixed window instead, its title bar would start above the screen.
    void placeOnScreen();
    QMargins m_assumedFrame;
    QTextBrowser* m_browser = nullptr;
};

// A child of `parent`, so that the modal window does not shut it out; one at a time, brought forward when
// asked again.
void showHelpViewer(const HelpDocument& document, QWidget* parent);

} // namespace velkor
