#pragma once
// File > Open Recent: the last pictures, PDFs and sessions opened or saved,
// newest first, kept in the user's settings (organisation "pkavra",
// application "plotpick") from one run to the next.

#include <QString>
#include <QStringList>

#include <functional>

class QMenu;

namespace plotpick {

class TRecentFiles {
public:
    static constexpr int Most = 6;

    // Menu lists the files; choosing one runs Open with its path.
    TRecentFiles(QMenu& Menu, std::function<void(const QString&)> Open);

    // Puts Path first (once), keeps the newest Most and shows them.
    void Add(const QString& Path);
    // The files kept that are still there, newest first; a file no longer
    // there drops out of the settings too.
    QStringList Files() const;
    // Lists Files() in the menu; done whenever the menu is about to show.
    void Refresh();

private:
    QMenu& Menu;
    std::function<void(const QString&)> Open;
};

}  // namespace plotpick
