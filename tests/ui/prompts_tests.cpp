// The real prompts (Qt's file dialogs, the desktop's opener), driven as a
// user drives them on the offscreen platform.
//
// Run with "--choose-file SETTINGS FILE", the program is a Pkavra started
// once before: it chooses FILE in an open-file dialog, with its settings in
// SETTINGS, and ends.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "TestSettings.h"
#include "ui/Prompts.h"

using namespace pkavra;
using pkavra::test::TemporarySettings;

namespace {

// What the user does in the next file dialog: Choose is the path typed and
// confirmed, or empty to cancel. The dialog's folder when it opened is
// written to OpenedIn.
void InNextFileDialog(QString Choose, QString* OpenedIn) {
    auto* poll = new QTimer(QCoreApplication::instance());
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, Choose, OpenedIn] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        poll->stop();
        poll->deleteLater();
        if (OpenedIn != nullptr) *OpenedIn = dialog->directory().absolutePath();
        if (Choose.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(Choose);
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    poll->start();
}

const QString kFilter = QStringLiteral("Excel file (*.xlsx);;All files (*)");

QString Canonical(const QString& folder) { return QDir(folder).canonicalPath(); }

bool Touch(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::WriteOnly);
}

}  // namespace

class PromptsTests : public QObject {
    Q_OBJECT

    TemporarySettings settings;
    QTemporaryDir files;

private slots:
    // The dialogs open in the folder of the file chosen last, also when that
    // was chosen in an earlier start of the program; open and save dialogs
    // share it, and a folder that is gone gives the home folder.
    void fileDialogsOpenInTheLastFolder() {
        const QString a = files.filePath(QStringLiteral("a"));
        const QString b = files.filePath(QStringLiteral("b"));
        QVERIFY(QDir().mkpath(a) && QDir().mkpath(b));
        QVERIFY(Touch(a + "/farm.xlsx"));
        const auto prompts = MakeQtPrompts();
        QString openedIn;

        InNextFileDialog(QString(), &openedIn);
        QVERIFY(prompts->OpenFileName(nullptr, QStringLiteral("Open"), kFilter).isEmpty());
        QCOMPARE(Canonical(openedIn), Canonical(QDir::homePath()));  // nothing remembered yet

        // An earlier start of the program chose a/farm.xlsx.
        QCOMPARE(QProcess::execute(QCoreApplication::applicationFilePath(),
                                   {QStringLiteral("--choose-file"), settings.Folder(), a + "/farm.xlsx"}),
                 0);
        InNextFileDialog(QString(), &openedIn);
        QVERIFY(prompts->OpenFileName(nullptr, QStringLiteral("Open"), kFilter).isEmpty());
        QCOMPARE(Canonical(openedIn), Canonical(a));

        InNextFileDialog(b + "/chart.png", &openedIn);
        QCOMPARE(prompts->SaveFileName(nullptr, QStringLiteral("Save"), QStringLiteral("PNG (*.png)")),
                 b + "/chart.png");
        QCOMPARE(Canonical(openedIn), Canonical(a));

        const auto restarted = MakeQtPrompts();
        InNextFileDialog(QString(), &openedIn);
        QVERIFY(restarted->OpenFileName(nullptr, QStringLiteral("Open"), kFilter).isEmpty());
        QCOMPARE(Canonical(openedIn), Canonical(b));

        QVERIFY(QDir(b).removeRecursively());
        InNextFileDialog(QString(), &openedIn);
        QVERIFY(restarted->OpenFileName(nullptr, QStringLiteral("Open"), kFilter).isEmpty());
        QCOMPARE(Canonical(openedIn), Canonical(QDir::homePath()));
    }

    // A file is opened with xdg-open, and when that finds no program for it
    // (it ends at once with an error), the caller learns so. An opener that
    // is still running has started a program: that is a success, and the
    // caller does not wait for it to end.
    void openerThatFindsNoProgramIsAFailure_data() {
        QTest::addColumn<QString>("opener");  // the body of a stand-in xdg-open
        QTest::addColumn<bool>("opened");
        QTest::newRow("no program for the file") << "exit 3" << false;
        QTest::newRow("the program could not open it") << "exit 4" << false;
        QTest::newRow("a desktop's opener started one") << "exit 0" << true;
        QTest::newRow("waits while the program runs") << "sleep 4" << true;
    }
    void openerThatFindsNoProgramIsAFailure() {
        QFETCH(QString, opener);
        QFETCH(bool, opened);
        QTemporaryDir bin;
        const QString log = bin.filePath(QStringLiteral("asked"));
        QFile script(bin.filePath(QStringLiteral("xdg-open")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho \"$1\" > '%1'\n%2\n").arg(log, opener).toUtf8());
        script.close();
        script.setPermissions(script.permissions() | QFile::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
        const QString file = files.filePath(QStringLiteral("the help page.htm"));
        QVERIFY(Touch(file));

        QElapsedTimer clock;
        clock.start();
        const bool result = MakeQtPrompts()->OpenUrl(QUrl::fromLocalFile(file));
        const qint64 took = clock.elapsed();
        qputenv("PATH", path);
        QCOMPARE(result, opened);
        QVERIFY2(took < 3000, "waited for the opened program to end");
        QFile asked(log);
        QVERIFY(asked.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(asked.readAll()).trimmed(), file);
    }
};

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--choose-file") {
        const TemporarySettings settings(QString::fromLocal8Bit(argv[2]));
        const QString file = QString::fromLocal8Bit(argv[3]);
        InNextFileDialog(file, nullptr);
        return MakeQtPrompts()->OpenFileName(nullptr, QStringLiteral("Open"), kFilter) == file ? 0 : 1;
    }
    PromptsTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "prompts_tests.moc"
