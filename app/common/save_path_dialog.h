// The dialog a window asks for the path to save to, replaceable in tests.
#pragma once

#include <QAbstractFileIconProvider>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QFileDialog;
class QWidget;

namespace thermoreg {

// Icons and type names from a file's name and kind alone. Qt's own provider
// asks the MIME database, which opens a file whose name says nothing; in
// /proc that read can block for ever (/proc/kmsg).
class NameOnlyIconProvider : public QAbstractFileIconProvider {
public:
    NameOnlyIconProvider();
    QIcon icon(IconType type) const override;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;
};

class SavePathDialog {
public:
    // Returns the chosen path, empty when cancelled.
    using Replacement =
        std::function<QString(QWidget* parent, const QString& caption, const QString& name, const QString& filter)>;

    // An empty function restores the platform's dialog.
    void replace(Replacement replacement) { replacement_ = std::move(replacement); }
    // `name` is suggested in folder().
    QString ask(QWidget* parent, const QString& caption, const QString& name, const QString& filter);

    // Where every window's dialog starts: the folder of the last save that
    // succeeded, the home folder before any or once that folder is gone.
    static QString folder();
    // A save to `path` succeeded. A chosen path alone is not enough: a
    // folder that cannot be written to must not become the next start.
    static void saved(const QString& path);
    // The end of a save to `path`: a success is saved(); a failure's
    // message (SaveFailedText) goes to `show`. Returns whether it succeeded.
    static bool finish(const QString& path, const std::optional<QString>& failure,
                       const std::function<void(const QString& message)>& show);

    // Qt's dialog as ask() shows it: Qt's own widgets, whose icons and types
    // never read a file.
    static std::unique_ptr<QFileDialog> makeDialog(QWidget* parent, const QString& caption, const QString& path,
                                                   const QString& filter);

private:
    Replacement replacement_;
};

}  // namespace thermoreg
