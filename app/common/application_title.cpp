/*
 * Derives a display title from an executable path; a name that starts with a dot comes out empty.
 */
#include "common/application_title.h"

#include <QFileInfo>

namespace thermoreg {

QString ApplicationTitle(const QString& executablePath) {
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0) name.truncate(dot);
    if (name.size() > 1) name = name.left(1) + name.mid(1).toLower();
    return name;
}

}  // namespace thermoreg
