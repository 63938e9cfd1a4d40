// The form asks for Windows fonts by name; these are the free faces that
// stand in for them.
#pragma once

#include <QString>
#include <QStringList>

namespace thermoreg {

// "Arial" -> Liberation Sans (same metrics). "Comic Sans MS" -> Andika
// Compact: informal, has Cyrillic and is narrow enough for every caption of
// the form; the usual Comic Sans remake (Comic Neue) has no Cyrillic, and
// Comfortaa runs 5 to 18 % wider than the labels.
inline const QString kArialFace = QStringLiteral("Liberation Sans");
inline const QString kComicFace = QStringLiteral("Andika Compact");
inline const QString kFallbackFace = QStringLiteral("DejaVu Sans");

// Call once, after the QApplication exists and before any window is made.
void InstallFontSubstitutions();

}  // namespace thermoreg
