#include "GuideWindow.h"

#include <QFile>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

namespace plotpick {

QString GuideText() {
    QFile guide(QStringLiteral(":/plotpick/plotpick.md"));
    return guide.open(QIODevice::ReadOnly) ? QString::fromUtf8(guide.readAll()) : QString();
}

TGuideWindow::TGuideWindow(QWidget* Parent) : QWidget(Parent, Qt::Window), Browser(new QTextBrowser(this)) {
    setObjectName(QStringLiteral("GuideWindow"));
    setWindowTitle(QStringLiteral("Plotpick Guide"));
    setCursor(Qt::ArrowCursor);
    Browser->setObjectName(QStringLiteral("HelpBrowser"));
    Browser->setOpenExternalLinks(true);
    Browser->setMarkdown(GuideText());
    Browser->document()->setDocumentMargin(14);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Browser);
    resize(760, 640);
}

}  // namespace plotpick
