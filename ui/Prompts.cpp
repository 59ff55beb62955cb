#include "Prompts.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>

#include "UserSettings.h"

namespace pkavra {

namespace {

const QString kTitle = QStringLiteral("Pkavra");

// How long xdg-open may take to say that it found no program.
constexpr int kOpenerVerdictMs = 1500;

// Opens File with xdg-open, as QDesktopServices does on such desktops, but
// looks at how it ends. QDesktopServices only starts it, so a desktop
// without a browser or spreadsheet program fails in silence. xdg-open ends
// at once with an error when it finds no program for the file; having
// found one, it either ends at once (a desktop's own opener) or waits while
// the program runs. A quick end with an error is a failure, anything else
// a success; an opener still waiting is left to end in its own time.
bool OpenWithXdgOpen(const QString& XdgOpen, const QString& File) {
    auto* opener = new QProcess(QCoreApplication::instance());
    opener->setProgram(XdgOpen);
    opener->setArguments({File});
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    opener->start();
    if (!opener->waitForStarted()) {
        delete opener;
        return false;
    }
    if (opener->waitForFinished(kOpenerVerdictMs)) {
        const bool opened = opener->exitStatus() == QProcess::NormalExit && opener->exitCode() == 0;
        delete opener;
        return opened;
    }
    QObject::connect(opener, &QProcess::finished, opener, &QObject::deleteLater);
    return true;
}

class TQtPrompts final : public TPrompts {
public:
    void Information(QWidget* Parent, const QString& Text) override {
        QMessageBox::information(Parent, kTitle, Text);
    }
    bool Warning(QWidget* Parent, const QString& Text) override {
        return QMessageBox::warning(Parent, kTitle, Text, QMessageBox::Ok | QMessageBox::Cancel,
                                    QMessageBox::Cancel) == QMessageBox::Ok;
    }
    void Error(QWidget* Parent, const QString& Text) override { QMessageBox::critical(Parent, kTitle, Text); }
    void Message(QWidget* Parent, const QString& Text) override {
        QMessageBox box(QMessageBox::NoIcon, kTitle, Text, QMessageBox::Ok, Parent);
        box.exec();
    }
    bool Question(QWidget* Parent, const QString& Text) override {
        return QMessageBox::question(Parent, kTitle, Text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
               QMessageBox::Yes;
    }
    // The dialogs open in the folder of the file chosen last.
    QString OpenFileName(QWidget* Parent, const QString& Caption, const QString& Filter) override {
        const QString file = QFileDialog::getOpenFileName(Parent, Caption, LastFolder(), Filter);
        RememberFolderOf(file);
        return file;
    }
    QString SaveFileName(QWidget* Parent, const QString& Caption, const QString& Filter) override {
        const QString file = QFileDialog::getSaveFileName(Parent, Caption, LastFolder(), Filter);
        RememberFolderOf(file);
        return file;
    }
    int Execute(QDialog& Dialog) override { return Dialog.exec(); }
    bool OpenUrl(const QUrl& Url) override {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
        const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (Url.isLocalFile() && !xdgOpen.isEmpty()) return OpenWithXdgOpen(xdgOpen, Url.toLocalFile());
#endif
        return QDesktopServices::openUrl(Url);
    }
};

}  // namespace

std::unique_ptr<TPrompts> MakeQtPrompts() { return std::make_unique<TQtPrompts>(); }

}  // namespace pkavra
