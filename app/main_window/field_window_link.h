// The field window beside the main window: made for it, and wired to it.
#pragma once

#include <QString>
#include <functional>

namespace thermoreg {

class FieldWindow;
class TForm1;

// A field window owned by `form`, wired so that the chart's marker follows
// the time shown, a clicked cell goes into the coordinate lists, and an
// added sensor's curve is pinned on the chart. Shows nothing yet.
// `showError`: the form's error box.
FieldWindow* MakeFieldWindow(TForm1& form, std::function<void(const QString&)> showError);

}  // namespace thermoreg
