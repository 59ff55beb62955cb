/*
 * Asks the file system what a path names and words the answer for a message.
 */
#include "FileKind.h"

#include <QFile>

#include <filesystem>
#include <system_error>

namespace plotpick {

namespace fs = std::filesystem;

QString NotAFileKind(const QString& Path) {
    std::error_code ec;
    // The overload with an error code reports failure instead of throwing. A failed query that
    // yields none counts as no objection, which leaves the error to whoever opens the path.
    const fs::file_status status = fs::status(fs::path(QFile::encodeName(Path).toStdString()), ec);
    switch (status.type()) {
    case fs::file_type::regular:
    case fs::file_type::not_found:
    case fs::file_type::none:
        return {};
    case fs::file_type::fifo:
        return QStringLiteral("a named pipe");
    case fs::file_type::character:
    case fs::file_type::block:
        return QStringLiteral("a device");
    case fs::file_type::directory:
        return QStringLiteral("a folder");
    case fs::file_type::socket:
        return QStringLiteral("a socket");
    default:
        return ec ? QString() : QStringLiteral("not a regular file");
    }
}

QString NotAFileReason(const QString& Path) {
    const QString kind = NotAFileKind(Path);
    if (kind.isEmpty()) {
        return {};
    }
    // Only kinds with an article read well before "not a file"; "not a regular file" already says
    // it.
    return kind.startsWith(QStringLiteral("a ")) ? QStringLiteral("it is %1, not a file").arg(kind)
                                                 : QStringLiteral("it is %1").arg(kind);
}

}  // namespace plotpick
