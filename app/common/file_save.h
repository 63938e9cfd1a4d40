// Saving a file whole or not at all.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <string_view>

class QIODevice;
class QImage;
class QSaveFile;

namespace thermoreg {

// Writes `path` through QSaveFile: beside the target, renamed over it on
// success, so a failure anywhere leaves the old file, or none, never half of
// one. `write` writes the contents and says whether every write succeeded.
// Nothing when saved, else the reason in the window's words
// (SaveFailureReason, from the errno of the step that failed).
std::optional<QString> SaveFile(const QString& path, const std::function<bool(QSaveFile&)>& write);
std::optional<QString> SaveFile(const QString& path, const QByteArray& bytes);
// The image as PNG.
std::optional<QString> SavePng(const QString& path, const QImage& image);

// Writes all of `piece` to `file` (a writer for the CSV functions).
bool WritePiece(QIODevice& file, std::string_view piece);

}  // namespace thermoreg
