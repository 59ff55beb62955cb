#pragma once
// Every question the Pkavra windows put to the user (message boxes, file
// dialogs, modal dialogs, opening a file in the desktop's program) goes
// through TPrompts, so that tests can drive the windows with a script of
// answers.

#include <QString>
#include <QUrl>

#include <memory>

class QDialog;
class QWidget;

namespace pkavra {

class TPrompts {
public:
    virtual ~TPrompts() = default;
    // An information message with an OK button.
    virtual void Information(QWidget* Parent, const QString& Text) = 0;
    // A warning with the buttons OK and Cancel; true on OK.
    virtual bool Warning(QWidget* Parent, const QString& Text) = 0;
    // An error message with an OK button.
    virtual void Error(QWidget* Parent, const QString& Text) = 0;
    // A plain message with an OK button.
    virtual void Message(QWidget* Parent, const QString& Text) = 0;
    // A question with the buttons Yes and No; true on Yes.
    virtual bool Question(QWidget* Parent, const QString& Text) = 0;
    // The chosen path, or an empty string when the dialog was cancelled.
    // Filter uses Qt's notation: "Name (*.a);;Other (*)". The dialogs open
    // in the folder of the file chosen last, in this run or an earlier one.
    virtual QString OpenFileName(QWidget* Parent, const QString& Caption, const QString& Filter) = 0;
    virtual QString SaveFileName(QWidget* Parent, const QString& Caption, const QString& Filter) = 0;
    // Shows Dialog modally; the dialog's result (QDialog::Accepted on OK).
    virtual int Execute(QDialog& Dialog) = 0;
    // Opens a file or page in the desktop's program for it; false when none
    // could (no opener, or the opener found no program for the file).
    virtual bool OpenUrl(const QUrl& Url) = 0;
};

// The real thing: Qt's message boxes and file dialogs, QDialog::exec, and
// xdg-open or QDesktopServices.
std::unique_ptr<TPrompts> MakeQtPrompts();

}  // namespace pkavra
