// The dialog a window asks for the path to save to, replaceable in tests.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <utility>

class QWidget;

class SavePathDialog {
public:
    // Returns the chosen path, empty when cancelled.
    using Replacement =
        std::function<QString(QWidget* parent, const QString& caption, const QString& name, const QString& filter)>;

    // `remembersFolder`: `name` is suggested in the folder the last save went
    // to (the home folder at first), else as it is given.
    explicit SavePathDialog(bool remembersFolder);

    // An empty function restores the platform's dialog.
    void replace(Replacement replacement) { replacement_ = std::move(replacement); }
    QString ask(QWidget* parent, const QString& caption, const QString& name, const QString& filter);

private:
    Replacement replacement_;
    std::optional<QString> folder_;
};
