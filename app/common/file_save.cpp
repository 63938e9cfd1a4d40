#include "common/file_save.h"

#include <QBuffer>
#include <QImage>
#include <QSaveFile>
#include <cerrno>

#include "common/save_error.h"

namespace thermoreg {

// errno is cleared before each step so that the reason is that step's.
std::optional<QString> SaveFile(const QString& path, const std::function<bool(QSaveFile&)>& write) {
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        const int error = errno;
        return SaveFailureReason(path, error, file.errorString());
    }
    errno = 0;
    if (!write(file)) {
        const int error = errno;
        const QString reason = file.errorString();
        file.cancelWriting();
        return SaveFailureReason(path, error, reason);
    }
    errno = 0;
    if (!file.commit()) {
        const int error = errno;
        return SaveFailureReason(path, error, file.errorString());
    }
    return std::nullopt;
}

std::optional<QString> SaveFile(const QString& path, const QByteArray& bytes) {
    return SaveFile(path, [&bytes](QSaveFile& file) { return file.write(bytes) == bytes.size(); });
}

// Encoded in memory first: Qt's PNG writer leaks its image copy when a write
// into the file fails under it, and the file's own error is clearer.
std::optional<QString> SavePng(const QString& path, const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return SaveFailureReason(path, 0, QStringLiteral("не удалось записать PNG"));
    return SaveFile(path, png);
}

bool WritePiece(QIODevice& file, std::string_view piece) {
    return file.write(piece.data(), qint64(piece.size())) == qint64(piece.size());
}

}  // namespace thermoreg
