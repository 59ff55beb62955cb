#pragma once
// What Pkavra remembers from one start to the next: the folder of the last
// file chosen in a file dialog, and the workbooks opened last on each side.
// They live in the user's settings (QSettings under the application's
// organisation and name, which main() sets: ~/.config/pkavra/Pkavra.conf on
// Linux); a test names another organisation and points QSettings at a
// folder of its own.

#include <QString>
#include <QStringList>

namespace pkavra {

// The lists of recent workbooks.
inline const QString kRecentInputs = QStringLiteral("RecentInputFiles");
inline const QString kRecentOutputs = QStringLiteral("RecentOutputFiles");
inline constexpr int kMaxRecentFiles = 6;

// The folder a file dialog opens in: that of the last file chosen, or the
// home folder.
QString LastFolder();
void RememberFolderOf(const QString& File);

// Newest first, at most kMaxRecentFiles, each file once.
QStringList RecentFiles(const QString& List);
void AddRecentFile(const QString& List, const QString& File);
void RemoveRecentFile(const QString& List, const QString& File);

}  // namespace pkavra
