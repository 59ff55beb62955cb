#pragma once
// The settings the windows remember (the last folder of the file dialogs,
// the recent workbooks) kept in a temporary folder of the test's own, under
// an organisation name of its own: no test reads or changes a user's
// settings. Make one before any window and keep it while they live.

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

namespace pkavra::test {

class TemporarySettings {
public:
    // In a temporary folder, or in Folder (another process's, say).
    explicit TemporarySettings(const QString& Folder = QString()) : folder_(Folder.isEmpty() ? dir_.path() : Folder) {
        QCoreApplication::setOrganizationName(QStringLiteral("pkavra-tests"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder_);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder_);
    }
    TemporarySettings(const TemporarySettings&) = delete;
    TemporarySettings& operator=(const TemporarySettings&) = delete;

    QString Folder() const { return folder_; }
    // Forgets everything remembered so far.
    void Clear() const { QSettings().clear(); }

private:
    QTemporaryDir dir_;
    QString folder_;
};

}  // namespace pkavra::test
