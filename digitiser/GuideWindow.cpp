/*
 * Loads the Markdown guide from the program's resources and shows it in a text browser that fills
 * a separate window.
 */
#include "GuideWindow.h"

#include <QFile>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

namespace plotpick {

QString GuideText() {
    QFile guide(QStringLiteral(":/plotpick/plotpick.md"));
    // An unreadable resource gives an empty text, and the window then opens blank.
    return guide.open(QIODevice::ReadOnly) ? QString::fromUtf8(guide.readAll()) : QString();
}

TGuideWindow::TGuideWindow(QWidget* Parent) : QWidget(Parent, Qt::Window) {
    setObjectName(QStringLiteral("GuideWindow"));
    setWindowTitle(QStringLiteral("Plotpick Guide"));
    setCursor(Qt::ArrowCursor);
    auto* browser = new QTextBrowser(this);
    browser->setObjectName(QStringLiteral("HelpBrowser"));
    browser->setOpenExternalLinks(true);
    browser->setMarkdown(GuideText());
    browser->document()->setDocumentMargin(14);
    auto* layout = new QVBoxLayout(this);
    // Without layout margins, the document's own margin of 14 is the whole border.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser);
    resize(760, 640);
}

}  // namespace plotpick
