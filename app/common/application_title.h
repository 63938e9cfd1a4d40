// The application's name as its message boxes carry it.
#pragma once

#include <QString>

namespace thermoreg {

// The executable's file name without its directory and without everything
// from its first ".", every character after the first in lower case:
// "/usr/bin/thermoreg" gives "Thermoreg", "THERMOREG.EXE" gives "Thermoreg".
QString ApplicationTitle(const QString& executablePath);

}  // namespace thermoreg
