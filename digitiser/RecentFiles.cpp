/*
 * Keeps no list in memory: Files reads the settings, prunes them and is the source for both Add
 * and the menu. Refresh rebuilds the whole menu from it.
 */
#include "RecentFiles.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>

namespace plotpick {

namespace {

const QString Key = QStringLiteral("recentFiles");

QSettings Settings() { return QSettings(QStringLiteral("pkavra"), QStringLiteral("plotpick")); }

}  // namespace

TRecentFiles::TRecentFiles(QMenu& Menu, std::function<void(const QString&)> Open)
    : Menu(Menu), Open(std::move(Open)) {
    QObject::connect(&Menu, &QMenu::aboutToShow, &Menu, [this] { Refresh(); });
    // An empty menu is disabled and then cannot be opened to emit aboutToShow, so the first
    // filling, like the one in Add, must be done directly.
    Refresh();
}

void TRecentFiles::Add(const QString& Path) {
    const QString path = QFileInfo(Path).absoluteFilePath();
    QStringList files = Files();
    // Taking the path out first keeps it once: adding C to A, B, C gives C, A, B.
    files.removeAll(path);
    files.prepend(path);
    while (files.size() > Most) {
        files.removeLast();
    }
    Settings().setValue(Key, files);
    Refresh();
}

QStringList TRecentFiles::Files() const {
    const QStringList kept = Settings().value(Key).toStringList();
    QStringList files;
    for (const QString& path : kept) {
        if (QFileInfo(path).isFile() && !files.contains(path) && files.size() < Most) {
            files.append(path);
        }
    }
    if (files != kept) {
        Settings().setValue(Key, files);
    }
    return files;
}

void TRecentFiles::Refresh() {
    Menu.clear();
    const QStringList files = Files();
    for (int i = 0; i < files.size(); ++i) {
        const QString path = files[i];
        // The path is filled in last, so a %1 in a file name is left alone.
        QAction* item = Menu.addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(path)));
        item->setObjectName(QStringLiteral("Recent%1").arg(i + 1));
        // The menu is cleared while an item's signal may still be running.
        QObject::connect(item, &QAction::triggered, &Menu, [this, path] { Open(path); }, Qt::QueuedConnection);
    }
    Menu.setEnabled(!files.isEmpty());
}

}  // namespace plotpick
