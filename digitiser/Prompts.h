#pragma once
// Every question the capture window puts to the user (message boxes, file
// dialogs, the input box, modal dialogs) goes through TPrompts, so that the
// window can be driven by a script of answers in tests.

#include <QString>

#include <memory>

class QDialog;
class QWidget;

namespace plotpick {

enum class TQuestion {
    Warning,       // a warning with the buttons Yes and No
    Confirmation,  // a confirmation with the buttons Yes and No
};

enum class TAnswer { Yes, No, Cancel };

class TPrompts {
public:
    virtual ~TPrompts() = default;
    // A plain message with an OK button.
    virtual void Message(QWidget* Parent, const QString& Text) = 0;
    // An error message with an OK button.
    virtual void Error(QWidget* Parent, const QString& Text) = 0;
    // True when the user answers Yes.
    virtual bool Ask(QWidget* Parent, TQuestion Kind, const QString& Text) = 0;
    // A question with the buttons Yes, No and Cancel; Default is the answer
    // that Enter gives. Closing the box answers Cancel.
    virtual TAnswer Choose(QWidget* Parent, TQuestion Kind, const QString& Text, TAnswer Default) = 0;
    // The chosen path, or an empty string when the dialog was cancelled.
    // Filter uses Qt's notation: "Name (*.A *.B);;Other (*.C)". A name typed
    // in the save dialog without an extension gets the first one of Filter.
    // The save dialog does not ask about replacing a file: the caller does.
    virtual QString OpenFileName(QWidget* Parent, const QString& Filter) = 0;
    virtual QString SaveFileName(QWidget* Parent, const QString& Filter) = 0;
    // The text entered, or Value when the box was cancelled.
    virtual QString InputBox(QWidget* Parent, const QString& Caption, const QString& Prompt,
                             const QString& Value) = 0;
    // Shows Dialog modally; true when it was accepted (OK).
    virtual bool Execute(QDialog& Dialog) = 0;
};

// The real thing: Qt's message boxes, file dialogs and input dialog.
std::unique_ptr<TPrompts> MakeQtPrompts();

}  // namespace plotpick
