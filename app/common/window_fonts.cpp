/*
 * Registers with QFont the replacement faces for two Windows families, tried in list order.
 */
#include "common/window_fonts.h"

#include <QFont>

namespace thermoreg {

void InstallFontSubstitutions() {
    QFont::insertSubstitutions(QStringLiteral("Arial"), {kArialFace, kFallbackFace});
    QFont::insertSubstitutions(QStringLiteral("Comic Sans MS"), {kComicFace, kFallbackFace});
}

}  // namespace thermoreg
