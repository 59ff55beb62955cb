// Saves pictures of Pkavra's windows as a user sees them after opening the
// example input workbook and running it twice (30 and 60 years):
//   pkavra_screenshot DIR
// writes main-window.png, site-defaults.png, erosion-factor.png and
// results.png into DIR. The program folder (templates, Data) is a copy made
// in a temporary folder, so the build's own files stay as they are.

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

#include "FakePrompts.h"
#include "TestSettings.h"
#include "ui/FKavra.h"
#include "ui/FResults.h"

using namespace pkavra;
namespace fs = std::filesystem;

namespace {

// Shows the dialog as the user would see it, saves its picture, then
// closes it with `result`.
test::FakePrompts::DialogScript Snap(QString file, int result) {
    return [file, result](QDialog& dialog) {
        dialog.show();
        QTest::qWait(100);
        dialog.grab().save(file);
        dialog.done(result);
        return result;
    };
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 2) {
        qWarning("usage: pkavra_screenshot DIR");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    const test::TemporarySettings settings;  // the user's recent files stay as they are
    QTemporaryDir temp;
    const fs::path bin = fs::path(PKAVRA_BINARY_DIR) / "bin";
    const fs::path folder = fs::path(temp.path().toStdString()) / "program";
    fs::create_directory(folder);
    for (const char* name : {"Input Template.xlsx", "Output Template.xlsx"}) fs::copy_file(bin / name, folder / name);
    const fs::path input = fs::path(temp.path().toStdString()) / "hedgerow.xlsx";
    fs::copy_file(bin / "Input Template.xlsx", input);

    test::FakePrompts user;
    TMainForm window(user, ProgramFiles(folder));
    window.move(40, 40);
    window.show();
    user.OpenFiles.push_back(QString::fromStdString(input.string()));
    window.Btn_OpenInputClick();
    window.Btn_RunClick();
    window.findChild<QSpinBox*>(QStringLiteral("se_NYears"))->setValue(60);
    window.Btn_RunClick();
    QTest::qWait(300);
    window.grab().save(out.filePath(QStringLiteral("main-window.png")));
    window.Results().resize(1200, 800);
    QTest::qWait(300);
    window.Results().grab().save(out.filePath(QStringLiteral("results.png")));

    user.Dialogs.push_back(Snap(out.filePath(QStringLiteral("site-defaults.png")), QDialog::Rejected));
    window.Btn_DefaultsClick();
    user.Dialogs.push_back(Snap(out.filePath(QStringLiteral("erosion-factor.png")), QDialog::Rejected));
    window.Btn_AdjErosionClick();
    for (const auto& m : user.Messages) qInfo("%s: %s", qPrintable(m.Kind), qPrintable(m.Text));
    return 0;
}
