/*
 * Implements TPrompts with overrides that show nothing and return at once with the declining
 * result: false, an empty file name or QDialog::Rejected.
 */
#pragma once
// Prompts that answer nothing: the benchmarks never ask the user.

#include <QDialog>

#include "ui/Prompts.h"

namespace pkavra::bench {

class SilentPrompts final : public TPrompts {
public:
    void Information(QWidget*, const QString&) override {}
    bool Warning(QWidget*, const QString&) override { return false; }
    void Error(QWidget*, const QString&) override {}
    void Message(QWidget*, const QString&) override {}
    bool Question(QWidget*, const QString&) override { return false; }
    QString OpenFileName(QWidget*, const QString&, const QString&) override { return {}; }
    QString SaveFileName(QWidget*, const QString&, const QString&) override { return {}; }
    // The dialog is never executed, so no nested event loop starts and the caller gets the code of
    // a cancelled dialog.
    int Execute(QDialog&) override { return QDialog::Rejected; }
    bool OpenUrl(const QUrl&) override { return false; }
};

}  // namespace pkavra::bench
