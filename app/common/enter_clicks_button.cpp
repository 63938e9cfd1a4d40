/*
 * Turns Return or Enter on an enabled push button into a click; repeats from a held key are passed
 * over, so one long press clicks once.
 */
#include "common/enter_clicks_button.h"

#include <QKeyEvent>
#include <QPushButton>

namespace thermoreg {

bool EnterClicksButton(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->isAutoRepeat()) return false;
    auto* button = qobject_cast<QPushButton*>(watched);
    if (!button || !button->isEnabled()) return false;
    button->click();
    return true;
}

}  // namespace thermoreg
