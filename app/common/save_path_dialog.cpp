#include "common/save_path_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

SavePathDialog::SavePathDialog(bool remembersFolder) {
    if (remembersFolder) folder_ = QDir::homePath();
}

QString SavePathDialog::ask(QWidget* parent, const QString& caption, const QString& name, const QString& filter) {
    const QString suggested = folder_ ? QDir(*folder_).filePath(name) : name;
    const QString path = replacement_ ? replacement_(parent, caption, suggested, filter)
                                      : QFileDialog::getSaveFileName(parent, caption, suggested, filter);
    if (folder_ && !path.isEmpty()) folder_ = QFileInfo(path).absolutePath();
    return path;
}
