// Why a save failed, in the window's words.
#pragma once

#include <QString>

namespace thermoreg {

// The reason a save to `path` failed: from the file system as it is now (a
// missing folder, a folder where the file should go), else from `error`, the
// errno of the failed call (Qt reports a short write on a full disk as
// "Unknown error"), else Qt's own `qtReason`.
QString SaveFailureReason(const QString& path, int error, const QString& qtReason);

// The message for a save to `path` that failed for `reason`.
QString SaveFailedText(const QString& path, const QString& reason);

}  // namespace thermoreg
