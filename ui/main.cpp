// Pkavra, the desktop program: the main window over the farm model.
#include <QApplication>

#include "FKavra.h"
#include "Prompts.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Where the settings live (the last folder, the recent workbooks).
    QApplication::setOrganizationName(QStringLiteral("pkavra"));
    QApplication::setApplicationName(QStringLiteral("Pkavra"));
    const auto prompts = pkavra::MakeQtPrompts();
    pkavra::TMainForm window(*prompts, pkavra::ProgramFiles::OfRunningProgram());
    window.show();
    return QApplication::exec();
}
