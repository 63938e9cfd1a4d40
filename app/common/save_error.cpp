#include "common/save_error.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>

namespace thermoreg {

namespace {

// Each reason either way it is found: from the file system or from errno.
QString NoFolder() { return QStringLiteral("нет такой папки"); }
QString FolderInPlace() { return QStringLiteral("на месте файла находится папка с тем же именем"); }
QString FileForFolder() { return QStringLiteral("в пути к файлу вместо папки находится файл"); }

}  // namespace

QString SaveFailureReason(const QString& path, int error, const QString& qtReason) {
    const QFileInfo target(path);
    if (target.isDir()) return FolderInPlace();
    const QFileInfo folder(target.absolutePath());
    if (!folder.exists()) return NoFolder();
    if (!folder.isDir()) return FileForFolder();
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
            // The folder is there (checked above), yet no file can be made
            // in it: /proc, for one.
            return QStringLiteral("в этой папке нельзя создать файл");
        case EISDIR:
            return FolderInPlace();
        case ENOTDIR:
            return FileForFolder();
        case EFBIG:
            return QStringLiteral("файл больше, чем разрешено");
        default:
            return qtReason;
    }
}

QString SaveFailedText(const QString& path, const QString& reason) {
    return QStringLiteral("Не удалось сохранить файл %1: %2").arg(QDir::toNativeSeparators(path), reason);
}

}  // namespace thermoreg
