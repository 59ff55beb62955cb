/*
 * Reads and writes QSettings afresh on each call, caching nothing; both list changes start from
 * the cleaned list that RecentFiles returns.
 */
#include "UserSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace pkavra {

namespace {

const QString kLastFolder = QStringLiteral("LastFolder");

}  // namespace

QString LastFolder() {
    const QString folder = QSettings().value(kLastFolder).toString();
    // A remembered folder that has since been deleted gives the home folder.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

void RememberFolderOf(const QString& File) {
    if (File.isEmpty()) return;
    QSettings().setValue(kLastFolder, QFileInfo(File).absolutePath());
}

QStringList RecentFiles(const QString& List) {
    QStringList files = QSettings().value(List).toStringList();
    files.removeDuplicates();
    files.removeAll(QString());
    // Cut last, so duplicates and empty entries use up none of the six places.
    return files.mid(0, kMaxRecentFiles);
}

void AddRecentFile(const QString& List, const QString& File) {
    const QString file = QFileInfo(File).absoluteFilePath();
    QStringList files = RecentFiles(List);
    // A file already listed moves to the front; a new seventh drops the oldest.
    files.removeAll(file);
    files.prepend(file);
    QSettings().setValue(List, files.mid(0, kMaxRecentFiles));
}

void RemoveRecentFile(const QString& List, const QString& File) {
    QStringList files = RecentFiles(List);
    // Matches exact text, so File must be spelled as RecentFiles returned it.
    files.removeAll(File);
    QSettings().setValue(List, files);
}

}  // namespace pkavra
