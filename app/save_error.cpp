/*
 * Turns a failed save into a Russian sentence for the user, with the cause taken first from what
 * lies at the path and then from the error code.
 */
#include "save_error.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>

namespace thermoreg {

QString SaveFailureReason(const QString& path, int error, const QString& qtReason) {
    const QFileInfo target(path);
    // The path is checked before the code, so a folder in the file's place or a missing parent is
    // named whatever `error` holds, 0 included.
    if (target.isDir()) return QStringLiteral("на месте файла находится папка с тем же именем");
    const QFileInfo folder(target.absolutePath());
    if (!folder.exists()) return QStringLiteral("нет такой папки");
    if (!folder.isDir()) return QStringLiteral("в пути к файлу вместо папки находится файл");
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return QStringLiteral("на диске нет места");
        case EACCES:
        case EPERM:
            return QStringLiteral("нет прав на запись");
        case EROFS:
            return QStringLiteral("файловая система доступна только для чтения");
        case ENOENT:
            return QStringLiteral("нет такой папки");
        case EISDIR:
            return QStringLiteral("на месте файла находится папка с тем же именем");
        case ENOTDIR:
            return QStringLiteral("в пути к файлу вместо папки находится файл");
        case EFBIG:
            return QStringLiteral("файл больше, чем разрешено");
        default:
            // Any code not listed falls back to the text the caller got from Qt.
            return qtReason;
    }
}

QString SaveFailedText(const QString& path, const QString& reason) {
    // One arg call fills both places at once, so a "%2" inside the path stays as it is.
    return QStringLiteral("Не удалось сохранить файл %1: %2").arg(QDir::toNativeSeparators(path), reason);
}

}  // namespace thermoreg
