// Qt's own texts (file dialog, standard buttons) in the window's language.
#pragma once

class QCoreApplication;

namespace thermoreg {

// Loads Qt's Russian translations from Qt's translations folder and installs
// them in `app`, whatever the locale: the window is Russian. False when they
// cannot be found (Qt then speaks English).
bool InstallQtTranslations(QCoreApplication& app);

}  // namespace thermoreg
