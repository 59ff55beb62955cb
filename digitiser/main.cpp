// Plotpick: turns a picture of a chart into numbers.

#include "Prompts.h"
#include "Unit1.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Plotpick"));
    const auto prompts = plotpick::MakeQtPrompts();
    plotpick::TForm1 form(*prompts);
    form.show();
    return QApplication::exec();
}
