/*
 * Puts the window's questions to the user with Qt's modal dialogs, so each call blocks until there
 * is an answer. The two file dialogs differ only in their mode and save options and share Run,
 * which applies the filter and returns the path. Run also remembers in LastDirectory the folder
 * the dialog was in when a file was accepted; it lives as long as the object and is not stored
 * between runs.
 */
#include "Prompts.h"

#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QRegularExpression>

namespace plotpick {

namespace {

// The extension of a filter's first pattern: "csv" of "CSV files (*.csv)".
QString FirstExtension(const QString& Filter) {
    // For "Plotpick sessions (*.plotpick);;All files (*)" this captures "plotpick"; "*.tar.gz"
    // would give "tar", as \w stops at the period. A filter without such a pattern gives an empty
    // string, and so no suffix.
    static const QRegularExpression pattern(QStringLiteral("\\*\\.(\\w+)"));
    return pattern.match(Filter).captured(1);
}

class TQtPrompts final : public TPrompts {
public:
    void Message(QWidget* Parent, const QString& Text) override {
        QMessageBox::information(Parent, QStringLiteral("Plotpick"), Text);
    }

    void Error(QWidget* Parent, const QString& Text) override {
        QMessageBox::critical(Parent, QStringLiteral("Error"), Text);
    }

    bool Ask(QWidget* Parent, TQuestion Kind, const QString& Text) override {
        const auto buttons = QMessageBox::Yes | QMessageBox::No;
        const auto answer = Kind == TQuestion::Warning
                                ? QMessageBox::warning(Parent, QStringLiteral("Warning"), Text, buttons)
                                : QMessageBox::question(Parent, QStringLiteral("Confirm"), Text, buttons);
        // Any result other than Yes counts as a refusal.
        return answer == QMessageBox::Yes;
    }

    TAnswer Choose(QWidget* Parent, TQuestion Kind, const QString& Text, TAnswer Default) override {
        QMessageBox box(Kind == TQuestion::Warning ? QMessageBox::Warning : QMessageBox::Question,
                        Kind == TQuestion::Warning ? QStringLiteral("Warning") : QStringLiteral("Confirm"), Text,
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, Parent);
        box.setDefaultButton(Default == TAnswer::Yes  ? QMessageBox::Yes
                             : Default == TAnswer::No ? QMessageBox::No
                                                      : QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        switch (box.exec()) {
        case QMessageBox::Yes:
            return TAnswer::Yes;
        case QMessageBox::No:
            return TAnswer::No;
        // Cancel ends here, also when it comes from Escape or closing the box, which
        // setEscapeButton maps to it.
        default:
            return TAnswer::Cancel;
        }
    }

    QString OpenFileName(QWidget* Parent, const QString& Filter) override {
        QFileDialog dialog(Parent);
        dialog.setObjectName(QStringLiteral("OpenFileDialog"));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        return Run(dialog, Filter);
    }

    QString SaveFileName(QWidget* Parent, const QString& Filter) override {
        QFileDialog dialog(Parent);
        dialog.setObjectName(QStringLiteral("SaveFileDialog"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // A name typed without an extension gets the one of what is saved.
        dialog.setDefaultSuffix(FirstExtension(Filter));
        // The window asks its own questions (overwrite or append, replace).
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        return Run(dialog, Filter);
    }

    QString InputBox(QWidget* Parent, const QString& Caption, const QString& Prompt,
                     const QString& Value) override {
        QInputDialog dialog(Parent);
        dialog.setWindowTitle(Caption);
        dialog.setLabelText(Prompt);
        dialog.setTextValue(Value);
        // A cancelled box gives the old Value back, so the caller cannot tell it from an unchanged
        // text confirmed with OK.
        return dialog.exec() == QDialog::Accepted ? dialog.textValue() : Value;
    }

    bool Execute(QDialog& Dialog) override { return Dialog.exec() == QDialog::Accepted; }

private:
    QString Run(QFileDialog& Dialog, const QString& Filter) {
        Dialog.setNameFilter(Filter);
        if (!LastDirectory.isEmpty()) {
            Dialog.setDirectory(LastDirectory);
        }
        // A cancelled dialog returns before LastDirectory is set, so browsing without choosing
        // does not change where the next one opens.
        if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) {
            return {};
        }
        LastDirectory = Dialog.directory().absolutePath();
        return Dialog.selectedFiles().constFirst();
    }

    QString LastDirectory;  // both dialogs open where the user went last
};

}  // namespace

// TQtPrompts is private to the unnamed namespace above, so this is the only way to get one from
// outside; the caller owns it.
std::unique_ptr<TPrompts> MakeQtPrompts() { return std::make_unique<TQtPrompts>(); }

}  // namespace plotpick
