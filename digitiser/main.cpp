// Plotpick: turns a picture of a chart into numbers.
//   plotpick [FILE]   opens the picture FILE at start

#include "Prompts.h"
#include "Unit1.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Plotpick"));
    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Turns a picture of a chart into numbers."));
    options.addHelpOption();
    options.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("A picture to open at start."),
                                  QStringLiteral("[FILE]"));
    options.process(app);
    const auto prompts = plotpick::MakeQtPrompts();
    plotpick::TForm1 form(*prompts);
    form.show();
    if (!options.positionalArguments().isEmpty()) {
        form.OpenPicture(options.positionalArguments().constFirst());
    }
    return QApplication::exec();
}
