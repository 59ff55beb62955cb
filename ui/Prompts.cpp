#include "Prompts.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace pkavra {

namespace {

const QString kTitle = QStringLiteral("Pkavra");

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
    QString OpenFileName(QWidget* Parent, const QString& Caption, const QString& Filter) override {
        return QFileDialog::getOpenFileName(Parent, Caption, QString(), Filter);
    }
    QString SaveFileName(QWidget* Parent, const QString& Caption, const QString& Filter) override {
        return QFileDialog::getSaveFileName(Parent, Caption, QString(), Filter);
    }
    int Execute(QDialog& Dialog) override { return Dialog.exec(); }
    bool OpenUrl(const QUrl& Url) override { return QDesktopServices::openUrl(Url); }
};

}  // namespace

std::unique_ptr<TPrompts> MakeQtPrompts() { return std::make_unique<TQtPrompts>(); }

}  // namespace pkavra
