/*
 * Carries a save from the question of where to the report of how it went. ask() joins the
 * suggested name to folder() and passes it to the replacement or to a dialog from makeDialog().
 * Once the write has been tried, finish() takes its result and, on success, records the folder
 * through saved(). That folder is one string for the whole process, shared by all instances, so
 * the next ask() starts from it.
 */
#include "common/save_path_dialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStyle>

#include "common/save_error.h"

namespace thermoreg {

NameOnlyIconProvider::NameOnlyIconProvider() { setOptions(DontUseCustomDirectoryIcons); }

QIcon NameOnlyIconProvider::icon(IconType type) const {
    QStyle* style = QApplication::style();
    switch (type) {
        case Computer: return style->standardIcon(QStyle::SP_ComputerIcon);
        case Desktop: return style->standardIcon(QStyle::SP_DesktopIcon);
        case Trashcan: return style->standardIcon(QStyle::SP_TrashIcon);
        case Network: return style->standardIcon(QStyle::SP_DriveNetIcon);
        case Drive: return style->standardIcon(QStyle::SP_DriveHDIcon);
        case Folder: return style->standardIcon(QStyle::SP_DirIcon);
        case File: break;
    }
    return style->standardIcon(QStyle::SP_FileIcon);
}

QIcon NameOnlyIconProvider::icon(const QFileInfo& info) const {
    // A root is a directory too, so it is tested first; otherwise it would get the folder icon.
    if (info.isRoot()) return icon(Drive);
    return icon(info.isDir() ? Folder : File);
}

QString NameOnlyIconProvider::type(const QFileInfo& info) const {
    if (info.isDir()) return QStringLiteral("Папка");
    // Devices, pipes and sockets stop here, before the MIME lookup, and so does a path that does
    // not exist.
    if (!info.isFile()) return QStringLiteral("Особый файл");
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    if (mime.isDefault()) return QStringLiteral("Файл");
    return mime.comment().isEmpty() ? mime.name() : mime.comment();
}

namespace {

QString& LastFolder() {
    static QString folder;
    return folder;
}

}  // namespace

// A folder removed since its save would leave Qt's dialog in the working
// directory instead.
QString SavePathDialog::folder() {
    // Checked on each call and the stored path is kept, so a folder that reappears is offered
    // again.
    return LastFolder().isEmpty() || !QFileInfo(LastFolder()).isDir() ? QDir::homePath() : LastFolder();
}

void SavePathDialog::saved(const QString& path) { LastFolder() = QFileInfo(path).absolutePath(); }

bool SavePathDialog::finish(const QString& path, const std::optional<QString>& failure,
                            const std::function<void(const QString& message)>& show) {
    if (!failure) {
        saved(path);  // the next dialog, in any window, starts there
        return true;
    }
    // With an empty `show` the message is dropped, and the false result alone tells of the
    // failure.
    if (show) show(thermoreg::SaveFailedText(path, *failure));
    return false;
}

std::unique_ptr<QFileDialog> SavePathDialog::makeDialog(QWidget* parent, const QString& caption,
                                                        const QString& path, const QString& filter) {
    auto dialog = std::make_unique<QFileDialog>(parent, caption, path, filter);
    // A window's style sheet reaches its dialogs too (the regulator's
    // fields are in Comic Sans); the dialog's own sheet wins over it.
    const QFont normal = QApplication::font();
    dialog->setStyleSheet(QStringLiteral("* { font-family: \"%1\"; font-size: %2pt; font-weight: normal; font-style: normal; }")
                              .arg(normal.family())
                              .arg(normal.pointSizeF()));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // A platform's own dialog guesses types by content; Qt's takes the provider.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::DontUseCustomDirectoryIcons);
    // The dialog keeps only a pointer to the provider, which must therefore outlive every dialog
    // returned from here.
    static thermoreg::NameOnlyIconProvider icons;
    dialog->setIconProvider(&icons);
    dialog->selectFile(QFileInfo(path).fileName());
    return dialog;
}

QString SavePathDialog::ask(QWidget* parent, const QString& caption, const QString& name, const QString& filter) {
    const QString suggested = QDir(folder()).filePath(name);
    // The replacement receives the full suggested path as its `name`: folder "/data" and name
    // "run.csv" give "/data/run.csv".
    if (replacement_) return replacement_(parent, caption, suggested, filter);
    const std::unique_ptr<QFileDialog> dialog = makeDialog(parent, caption, suggested, filter);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
    return dialog->selectedFiles().front();
}

}  // namespace thermoreg
