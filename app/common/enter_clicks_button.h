// Enter clicks the focused button (Qt's buttons answer Space only). For a
// window's event filter on its buttons.
#pragma once

class QEvent;
class QObject;

namespace thermoreg {

// Clicks `watched` when `event` is a first press of Return or Enter and
// `watched` is an enabled QPushButton; true when it did (the event is used).
bool EnterClicksButton(QObject* watched, QEvent* event);

}  // namespace thermoreg
