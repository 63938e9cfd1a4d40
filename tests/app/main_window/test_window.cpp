// The window driven as a user would: start state, runs, refusals, shutdown.
#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QScopeGuard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMessageBox>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRawFont>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <optional>
#include <span>

#include "run_binary.h"
#include "run/run_record.h"
#include "chart/temperature_chart.h"
#include "text/temperature_text.h"
#include "unit1.h"
#include "main_window/record_list.h"
#include "common/window_fonts.h"
#include "common/window_translations.h"

using namespace thermoreg;

namespace {

// What one error message said. The handler set in initTestCase appends one for each message, and
// init empties the collection, so a test counts from zero.
struct Box {
    QString caption, text;
};

// The list as lines, without the line break after the last one.
QStringList MemoLines(const RecordList* memo) {
    // Each line of the list ends with a break, so splitting the raw text would give one empty
    // entry too many: "0\n0.376\n" loses its last break and splits into two entries. An empty text
    // returns an empty list early, because split would turn it into one empty string and the line
    // count would be 1 instead of 0.
    QString text = memo->toPlainText();
    if (text.endsWith(u'\n')) text.chop(1);
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

// Sets the text as a whole, without key events. A null field, as findChild returns for an unknown
// name, matches neither cast and ends in QFAIL. QFAIL marks the test as failed but returns from
// this function only, so the caller runs on.
void SetFieldText(QWidget* field, const QString& text) {
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        edit->setText(text);
    else if (auto* combo = qobject_cast<QComboBox*>(field))
        combo->setEditText(text);
    else
        QFAIL("not a field");
}

// What Series1 is drawn from.
std::span<const double> SeriesTimes(const TForm1& f) { return f.Chart1->curve(TemperatureChart::kSeries1)->times; }
// Like SeriesTimes, this gives a view and no copy of the samples. Call it again after a run has
// started or moved on instead of keeping the span.
std::span<const double> SeriesValues(const TForm1& f) { return f.Chart1->curve(TemperatureChart::kSeries1)->values; }

// What a run leaves behind, to compare before and after.
struct Outputs {
    // Two snapshots are compared with ==, so a field added here must also be filled in Of, or it
    // holds its default in both and compares equal whatever the window shows.
    QString memo, result;
    int progress = -1, progressMax = -1;
    std::size_t points = 0;
    QPointF lastPoint;
    double timeMax = -1;

    static Outputs Of(const TForm1& f) {
        Outputs o;
        o.memo = f.Memo1->toPlainText();
        o.result = f.Edit3->text();
        o.progress = f.ProgressBar1->value();
        o.progressMax = f.ProgressBar1->maximum();
        o.points = SeriesTimes(f).size();
        // back() on an empty span is undefined, so without samples lastPoint stays at its default
        // of (0, 0); points = 0 tells that case from a real sample there.
        if (o.points) o.lastPoint = {SeriesTimes(f).back(), SeriesValues(f).back()};
        o.timeMax = f.Chart1->timeMax();
        return o;
    }
    // Compares member by member. The doubles must match exactly, while QPointF brings its own
    // comparison, which allows for rounding.
    bool operator==(const Outputs&) const = default;
};

}  // namespace

// Qt Test calls initTestCase once, then each test slot with init before it and cleanup after it,
// so a test starts with a new window and no messages. A slot named with _data supplies the rows
// for the test of the same name, which then runs once per row, again with a window of its own.
// Tests may therefore change any field without putting it back; only process-wide state, such as
// the error handler or the environment, has to be restored.
class TestWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<TForm1> form;
    // Filled by the handler, which captures this object and not the form, so it stays valid while
    // forms come and go.
    std::vector<Box> boxes;

    // Clicks "Вычислить" and waits for the end of what the click started.
    // Returns how often runFinished came (1 is right).
    int clickAndWait(int timeoutMs = 60000) {
        // The spy must exist before the click, because a signal sent within the click itself would
        // otherwise be missed.
        QSignalSpy finished(form.get(), &TForm1::runFinished);
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        // wait() looks for a further emission, not for one already counted. Without the check, a
        // click that has already ended its run would sit out the whole timeout.
        if (finished.count() == 0) finished.wait(timeoutMs);
        QTest::qWait(20);  // a second emission would show here
        return int(finished.count());
    }

private slots:
    // Fonts and translations go in before the first window is built. If a check fails here, Qt
    // Test skips the test slots, so none of them runs with half the setup.
    void initTestCase() {
        thermoreg::InstallFontSubstitutions();
        QVERIFY2(thermoreg::InstallQtTranslations(*qApp), "Qt's Russian translations (qt6-translations-l10n) are missing");
        // With a handler in place a refused input is recorded and the test goes on; a modal box
        // would hold up the click until somebody closed it.
        TForm1::setErrorBoxHandler([this](const QString& caption, const QString& text) {
            boxes.push_back({caption, text});
        });
    }

    // Waits until the window is active and not merely shown, since focus and key tests depend on
    // it. enterClicksTheFocusedButton also calls this directly to get a second window; the old
    // form is then destroyed only after the new one has been built.
    void init() {
        boxes.clear();
        form = std::make_unique<TForm1>();
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }

    // Runs after failed tests too, so a window left in the middle of a run does not reach the next
    // test.
    void cleanup() { form.reset(); }

    void startState() {
        QCOMPARE(form->windowTitle(), QString("Система автоматического регулирования температуры"));
        // size() leaves out the window frame while pos() counts from the frame's corner, so these
        // two numbers do not describe one rectangle. placedWithinTheScreen adds the frame to
        // combine them.
        QCOMPARE(form->size(), QSize(980, 543));
        QCOMPARE(form->pos(), QPoint(241, 125));  // the frame's corner

        QCOMPARE(form->Edit1->text(), QString("200"));
        QCOMPARE(form->Edit2->text(), QString("500"));
        QCOMPARE(form->Edit3->text(), QString());
        QCOMPARE(form->Memo1->toPlainText(), QString());
        // The row count is one above the line count, as the break after the last line opens an
        // empty row: 0 lines make 1 row here, and 100 lines make 101 in listSelectsAndCopiesLines.
        QCOMPARE(form->Memo1->rowCount(), 1);  // one empty line
        QCOMPARE(form->Memo1->lineCount(), 0);
        QCOMPARE(form->ProgressBar1->minimum(), 0);
        QCOMPARE(form->ProgressBar1->value(), 0);
        QVERIFY(!form->ProgressBar1->isTextVisible());
        QVERIFY(SeriesTimes(*form).empty());
        QCOMPARE(form->Chart1->timeMax(), 0.0);
        QVERIFY(form->Series1 == form->Chart1->series());
        QCOMPARE(form->Series1->objectName(), QString("Series1"));
        QCOMPARE(form->Series1->count(), 0);

        // The second member is the highest number in the list, not its length. The lists begin at
        // 2, so ComboBox1 with 11 holds 2 to 11, which is 10 entries, and entry i reads i + 2.
        const struct {
            QComboBox* combo;
            int last;
        } lists[] = {{form->ComboBox1, 11}, {form->ComboBox2, 15}, {form->ComboBox3, 10}};
        for (const auto& [combo, last] : lists) {
            QVERIFY(combo->isEditable());
            QCOMPARE(combo->currentText(), QString("5"));
            QCOMPARE(combo->maxVisibleItems(), 8);
            QCOMPARE(combo->count(), last - 1);
            for (int i = 0; i < combo->count(); ++i) QCOMPARE(combo->itemText(i), QString::number(i + 2));
        }
        // Enter has to act on the button that holds the focus, as enterClicksTheFocusedButton
        // checks, so neither button may claim the key as a default button.
        for (QPushButton* b : {form->Button2, form->Button3}) {
            QVERIFY(!b->autoDefault());
            QVERIFY(!b->isDefault());
        }

        // Focus on "Выход", then Tab runs through the stops and back.
        QCOMPARE(QApplication::focusWidget(), form->Button2);
        QStringList order;
        // Each Tab goes to whatever has the focus at that moment, as it would for a user. There
        // are nine stops, so the ninth press arrives at the button where the round began, and a
        // stop too many or too few shifts the names.
        for (int i = 0; i < 9; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(order, QStringList({"Button3", "Edit1", "Edit2", "Edit3", "Memo1", "ComboBox1", "ComboBox2",
                                     "ComboBox3", "Button2"}));
        QCOMPARE(form->Memo1->toPlainText(), QString());  // Tab moved on, typed nothing
    }

    // Places within the client area; the labels opaque in their colour.
    void layoutAndColours() {
        const struct {
            const char* name;
            QRect rect;
        } places[] = {
            {"Label8", {64, 8, 233, 25}},     {"Label5", {64, 40, 57, 25}},     {"Label6", {152, 40, 57, 25}},
            {"Label7", {240, 40, 57, 25}},    {"ComboBox1", {64, 72, 57, 29}},  {"ComboBox2", {152, 72, 57, 29}},
            {"ComboBox3", {240, 72, 57, 29}}, {"Label1", {368, 8, 281, 25}},    {"Edit1", {376, 40, 281, 31}},
            {"Label2", {712, 8, 217, 25}},    {"Edit2", {712, 40, 217, 31}},    {"Label4", {16, 112, 345, 25}},
            {"Memo1", {16, 144, 345, 137}},   {"Label3", {40, 296, 289, 25}},   {"Edit3", {40, 336, 289, 31}},
            {"Button3", {40, 384, 297, 33}},  {"Chart1", {368, 80, 561, 361}},
            {"Button2", {584, 448, 273, 33}}, {"ProgressBar1", {192, 496, 585, 33}},
        };
        for (const auto& [name, rect] : places) {
            auto* w = form->findChild<QWidget*>(name);
            QVERIFY2(w, name);
            // A widget's own position is relative to its parent. mapTo counts from the form's
            // corner whatever containers lie between, so the table can hold plain form
            // coordinates.
            QCOMPARE(QRect(w->mapTo(form.get(), QPoint(0, 0)), w->size()), rect);
        }

        // Sized to its caption: the blanks on either side are its margins.
        QCOMPARE(form->Label9->pos(), QPoint(352, 456));
        // The width is worked out from the font in use instead of being written down as a number;
        // only the height of 23 is fixed.
        QCOMPARE(form->Label9->size(),
                 QSize(QFontMetrics(form->Label9->font()).horizontalAdvance(form->Label9->text()), 23));

        const QColor lime(0, 255, 0), yellow(255, 255, 0);
        const auto top = Qt::AlignHCenter | Qt::AlignTop, centre = Qt::AlignHCenter | Qt::AlignVCenter;
        const struct {
            QLabel* label;
            const char* caption;
            QColor colour;
            Qt::Alignment alignment;
        } labels[] = {
            {form->Label8, "Введите координаты датчика", lime, top},
            {form->Label5, "X", yellow, top},
            {form->Label6, "R", yellow, top},
            {form->Label7, "F", yellow, top},
            {form->Label1, "Входное воздействие (град.)", lime, centre},
            {form->Label2, "Введите время (сек.)", lime, centre},
            {form->Label4, "Значения температуры в заданном датчике", lime, top},
            {form->Label3, "Температура в заданном датчике", lime, centre},
            {form->Label9, "    Прогресс расчетов    ", lime, Qt::AlignLeft | Qt::AlignTop},
        };
        for (const auto& [label, caption, colour, alignment] : labels) {
            QCOMPARE(label->text(), QString(caption));
            QCOMPARE(label->alignment(), alignment);
            // Equal minimum and maximum sizes mean a fixed size, so no layout can stretch or
            // squeeze the label.
            QCOMPARE(label->minimumSize(), label->maximumSize());
            const QImage image = label->grab().toImage();
            // Two opposite corners show that the colour fills the label right to its edges, at
            // places where no letter is drawn. The bounds come from the image and not from the
            // label, because on a scaled display the picture has more pixels than the label has
            // units.
            for (const QPoint p : {QPoint(0, 0), QPoint(image.width() - 1, image.height() - 1)})
                QCOMPARE(image.pixelColor(p), colour);
        }
        QCOMPARE(form->Button3->palette().color(QPalette::ButtonText), QColor(0, 0, 255));
        QCOMPARE(form->Button2->palette().color(QPalette::ButtonText), QColor(0, 0, 0));
    }

    // Enter quits now: the focus frame on "Выход" says so before any key
    // is pressed, as it does once Tab has come round to it.
    void exitShowsItsFocusFrameFromTheStart() {
        QCOMPARE(QApplication::focusWidget(), form->Button2);
        const QImage atStart = form->Button2->grab().toImage();
        form->Button3->setFocus(Qt::MouseFocusReason);
        // Needed for the last comparison to mean something: if the button looked the same with and
        // without the focus, equal pictures at the end would prove nothing.
        QVERIFY(form->Button2->grab().toImage() != atStart);  // the frame shows in the picture
        // Eight steps lead from Button3 to Button2: three edits, the list, three combo boxes and
        // then the button itself.
        for (int i = 0; i < 8; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form->Button2);
        QCOMPARE(form->Button2->grab().toImage(), atStart);
    }

    // Qt's own texts are Russian like the window, whatever the locale.
    void qtSpeaksRussian() {
        // ("OK" reads the same in Russian.)
        QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Save | QDialogButtonBox::Close);
        // One Cyrillic letter in the caption is enough. The exact wording belongs to Qt's
        // translation and may change with it.
        for (const auto button : {QDialogButtonBox::Cancel, QDialogButtonBox::Save, QDialogButtonBox::Close}) {
            const QString text = buttons.button(button)->text();
            QVERIFY2(std::any_of(text.begin(), text.end(), [](QChar c) { return c.script() == QChar::Script_Cyrillic; }),
                     qPrintable(text));
        }
        QFileDialog dialog(form.get());
        // A native dialog is drawn by the platform and has no Qt child widgets to look into, so
        // the search for the button box below needs Qt's own dialog.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        auto* box = dialog.findChild<QDialogButtonBox*>();
        QVERIFY(box);
        // Where the box has no button under the standard Save role, the first button is read
        // instead, which avoids calling text() on a null pointer.
        const QString save = box->button(QDialogButtonBox::Save) ? box->button(QDialogButtonBox::Save)->text()
                                                                 : box->buttons().first()->text();
        QVERIFY2(!save.contains("Save"), qPrintable(save));
    }

    // The stored place where the window fits the screen's free area; else
    // moved the least way in, and shrunk only where larger (the scroll bars
    // then show the rest). Run on a 1920x1080 and on a 1024x768 screen.
    void placedWithinTheScreen() {
        const QRect available = form->screen()->availableGeometry();
        // The frame comes out as 16 by 39: 996 - 980 and 582 - 543. It is added to the client size
        // below, as the whole outer rectangle has to lie within the free area.
        const QSize outer(996, 582), frame = outer - QSize(980, 543);
        const QRect placed(form->pos(), form->size() + frame);
        QVERIFY2(available.contains(placed), qPrintable(QString("%1,%2 %3x%4 on %5x%6")
                                                            .arg(placed.x()).arg(placed.y()).arg(placed.width())
                                                            .arg(placed.height()).arg(available.width())
                                                            .arg(available.height())));
        // At its stored place the window reaches to x = 241 + 996 = 1237 and y = 125 + 582 = 707.
        // A free area of 1920 by 1040 holds that; one 1024 wide does not, and the window then has
        // to start at 1024 - 996 = 28.
        if (available.contains(QRect(QPoint(241, 125), outer))) {
            QCOMPARE(form->pos(), QPoint(241, 125));
        } else {
            // At 1024x768 it moves left until its right edge meets the screen's.
            if (available.width() >= outer.width()) QCOMPARE(placed.right(), available.right());
            // boundedTo takes the smaller value for width and height separately. With a free area
            // of 900 by 1000 the client width shrinks to 900 - 16 = 884 while the height stays
            // 543.
            QCOMPARE(form->size(), QSize(980, 543).boundedTo(available.size() - frame));
        }
        auto* scroll = form->findChild<QScrollArea*>();
        QCOMPARE(scroll->horizontalScrollBar()->isVisible(), form->width() < 980);
    }

    // Larger than the form: the chart takes the extra width and height, the
    // bottom row keeps its distance to the bottom edge; back at the form's
    // size every control is at its place again.
    void largerWindowGrowsTheChart() {
        const QRect chart = form->Chart1->geometry();
        std::vector<std::pair<QWidget*, QPoint>> row;
        // The list type is spelled out because the three pointers have different classes, and a
        // bare braced list would give the compiler no common type to deduce.
        for (QWidget* w : std::initializer_list<QWidget*>{form->Label9, form->Button2, form->ProgressBar1})
            row.push_back({w, w->pos()});
        const QWidget* edit2 = form->Edit2;
        const QPoint edit2At = edit2->pos();
        form->resize(1400, 900);
        // The window grows by 1400 - 980 = 420 and 900 - 543 = 357, and the chart must take up
        // exactly that. The layout may need events to settle, so this check retries; once it
        // holds, the following ones can compare directly.
        QTRY_COMPARE(form->Chart1->size(), chart.size() + QSize(420, 357));
        QCOMPARE(form->Chart1->pos(), chart.topLeft());
        for (const auto& [w, at] : row) QCOMPARE(w->pos(), at + QPoint(0, 357));
        // Edit2 stands above the chart near the right edge, so it would be the one to move if the
        // extra width were shared out to the upper controls.
        QCOMPARE(edit2->pos(), edit2At);
        auto* scroll = form->findChild<QScrollArea*>();
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        QVERIFY(!scroll->verticalScrollBar()->isVisible());
        form->resize(980, 543);
        QTRY_COMPARE(form->Chart1->geometry(), chart);
        for (const auto& [w, at] : row) QCOMPARE(w->pos(), at);
        // Smaller: nothing moves, the scroll bars show the rest.
        form->resize(700, 450);
        // The bar's appearance is the sign that the resize has been handled. Only after it do
        // unchanged positions say anything; before it they would be unchanged in any case.
        QTRY_VERIFY(scroll->verticalScrollBar()->isVisible());
        QCOMPARE(form->Chart1->geometry(), chart);
        for (const auto& [w, at] : row) QCOMPARE(w->pos(), at);
    }

    void smallWindowScrolls() {
        auto* scroll = form->findChild<QScrollArea*>();
        QVERIFY(scroll);
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        form->resize(600, 400);
        QTRY_VERIFY(scroll->horizontalScrollBar()->isVisible());
        QVERIFY(scroll->verticalScrollBar()->isVisible());
    }

    // Covers three things for each control: that the wanted font is really the one in use, that it
    // has the letters, and that the longest expected text fits. For fields that are typed into or
    // filled by a run, the table gives a sample instead of the current text, such as -2147483648,
    // the longest decimal form of a 32-bit integer.
    void fontsResolveAndCaptionsFit() {
        const QString comic = thermoreg::kComicFace, arial = thermoreg::kArialFace;
        const struct {
            QWidget* widget;
            QString text;  // what must fit
            QString family;
            int pixels;
        } fonts[] = {
            {form->Label8, form->Label8->text(), comic, 16}, {form->Label5, form->Label5->text(), comic, 16},
            {form->Label1, form->Label1->text(), comic, 16}, {form->Label2, form->Label2->text(), comic, 16},
            {form->Label4, form->Label4->text(), comic, 15}, {form->Label3, form->Label3->text(), comic, 16},
            {form->Label9, form->Label9->text(), comic, 16}, {form->Edit1, "-2147483648", comic, 16},
            {form->Edit3, "119.639900960597", comic, 16},    {form->Memo1, "1.24544074740531E-8", comic, 16},
            {form->ComboBox1, "15", comic, 15},              {form->Button3, form->Button3->text(), arial, 20},
            {form->Button2, form->Button2->text(), arial, 20},
        };
        for (const auto& [widget, text, family, pixels] : fonts) {
            const QFont font = widget->font();
            // QFont holds only what was asked for; QFontInfo tells what the system matched to it.
            // A missing font therefore shows up here and not in the QFont.
            const QFontInfo info(font);
            QCOMPARE(info.family(), family);
            QCOMPARE(info.pixelSize(), pixels);
            QVERIFY(info.bold());
            // The face itself has the letters, not a fallback behind it.
            const QRawFont raw = QRawFont::fromFont(font);
            QCOMPARE(raw.familyName().toLower(), family.toLower());
            for (const QChar c : text) QVERIFY2(raw.supportsCharacter(c), qPrintable(widget->objectName() + ": " + c));
            const QFontMetrics metrics(font);
            // Compares with the whole width of the widget, frame and inner margins included.
            QVERIFY2(metrics.horizontalAdvance(text) <= widget->width(),
                     qPrintable(QString("%1: %2 > %3")
                                    .arg(widget->objectName())
                                    .arg(metrics.horizontalAdvance(text))
                                    .arg(widget->width())));
            QVERIFY(metrics.height() <= widget->height());
        }
    }

    // What is typed stays what was typed: "1" is X = 1, not the first entry
    // that begins with it; the entries are offered below, not put in.
    void typedCoordinateStaysAsTyped_data() {
        // Three lists and two keys make six rows. The key travels as a plain int column and is
        // cast back to Qt::Key where it is pressed.
        QTest::addColumn<int>("list");
        QTest::addColumn<int>("accept");  // Qt::Key
        for (int list = 1; list <= 3; ++list) {
            QTest::addRow("ComboBox%d, Tab", list) << list << int(Qt::Key_Tab);
            QTest::addRow("ComboBox%d, Enter", list) << list << int(Qt::Key_Return);
        }
    }
    void typedCoordinateStaysAsTyped() {
        QFETCH(int, list);
        QFETCH(int, accept);
        QComboBox* box = list == 1 ? form->ComboBox1 : list == 2 ? form->ComboBox2 : form->ComboBox3;
        box->setFocus();
        // The field starts with "5", so the typed "1" has to replace it; without the selection the
        // two digits would stand side by side.
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), "1");
        QCOMPARE(box->currentText(), QString("1"));
        // Completion inside the field would add the rest of an entry as selected text, "1"
        // followed by a marked "0". An empty selection rules that out.
        QCOMPARE(box->lineEdit()->selectedText(), QString());
        // The entries that begin with "1" are offered in a popup.
        QCompleter* completer = box->completer();
        QVERIFY(completer->popup()->isVisible());
        // "10" is the first entry with a leading 1 in each list, as the shortest one runs from 2
        // to 10, so one expected value serves the three of them.
        QCOMPARE(completer->completionModel()->index(0, 0).data().toString(), QString("10"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(accept));
        QCOMPARE(box->currentText(), QString("1"));
        // An editable combo box may add the entered text to its entries on Enter. The counts must
        // stay at last - 1, as in startState.
        QCOMPARE(box->count(), list == 1 ? 10 : list == 2 ? 14 : 9);  // the list does not grow

        // The run takes the 1 (a coordinate the lists do not hold: row 1 and
        // the planes are held cells), not 10.
        form->Edit2->setText("1");
        QSignalSpy finished(form.get(), &TForm1::runFinished);
        form->Button3->click();
        // The run may already have ended within click(), in which case wait() would look for a
        // second signal and time out.
        QVERIFY(finished.count() == 1 || finished.wait(60000));
        QVERIFY(boxes.empty());
        // Read back from the record the run was made with, so the check covers the way from the
        // text in the field to the number used. The coordinate is stored as typed, counted from 1.
        const thermoreg::SensorPosition s = form->record()->Inputs().sensor;
        QCOMPARE(list == 1 ? s.x : list == 2 ? s.r : s.f, 1);
    }

    // Text that no entry begins with is kept as well.
    void coordinateListKeepsAnyText() {
        QComboBox* x = form->ComboBox1;
        x->setFocus();
        x->lineEdit()->selectAll();
        // 12 is past the largest X of 11, yet the field keeps it. The range is checked when a run
        // is started, as the rows of refusedInputKeepsEveryOutput show.
        QTest::keyClicks(x->lineEdit(), "12");
        QCOMPARE(x->currentText(), QString("12"));
        QTest::keyClick(x->lineEdit(), Qt::Key_Return);
        QCOMPARE(x->currentText(), QString("12"));
        QCOMPARE(x->count(), 10);  // the list does not grow
    }

    void defaultRunEqualsHeadlessRunner() {
        // Not QProcess: its vfork-like start leaves ThreadSanitizer blind to
        // this process's later threads.
        const ProcessResult runner = RunBinary({});
        QCOMPARE(runner.exitCode, 0);
        const QByteArray expected = QByteArray::fromStdString(runner.out);
        // Makes sure that the runner really printed values, so the later comparison cannot succeed
        // on two empty texts.
        QVERIFY(expected.startsWith("0\n0\n0\n0\n"));

        QSignalSpy progress(form->ProgressBar1, &QProgressBar::valueChanged);
        QSignalSpy finished(form.get(), &TForm1::runFinished);
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        // These checks follow the click without handling events, so they see the window as the
        // click left it. The fields that feed the run are locked, while the exit button has to
        // stay usable.
        QVERIFY(form->isRunning());
        for (QWidget* w : std::initializer_list<QWidget*>{form->Button3, form->Edit1, form->Edit2, form->ComboBox1,
                                                          form->ComboBox2, form->ComboBox3})
            QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
        QVERIFY(form->Button2->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);

        QCOMPARE(form->Memo1->toPlainText().toUtf8(), expected);
        QCOMPARE(form->Edit3->text(), QString("119.639900960597"));
        // A second has 100 steps, so the default time of 500 s gives 50000 steps, and the bar
        // counts in steps.
        QCOMPARE(form->ProgressBar1->maximum(), 50000);
        QCOMPARE(form->ProgressBar1->value(), 50000);
        QCOMPARE(form->Chart1->timeMax(), 500.0);
        // The chart draws the run's record.
        QVERIFY(form->record() && form->record()->Completed());
        // Equal addresses, not just equal values: the chart reads the record's own memory and
        // keeps no copy. The record must therefore live as long as the chart draws from it.
        QCOMPARE(SeriesTimes(*form).data(), form->record()->Times().data());
        QCOMPARE(SeriesTimes(*form).size(), std::size_t(50000));
        QCOMPARE(SeriesValues(*form).size(), std::size_t(50000));
        // The first sample belongs to the end of the first step, 0.01 s, and not to time 0.
        QCOMPARE(SeriesTimes(*form).front(), 0.01);
        QCOMPARE(SeriesValues(*form).front(), 0.0);
        QCOMPARE(QString::fromStdString(thermoreg::TemperatureText(SeriesValues(*form).back())), form->Edit3->text());
        QVERIFY(form->Series1->count() > 0);

        // The bar moved while the run went on, not only at its end.
        bool between = false;
        // The end values are left out because a bar that jumped from 0 straight to 50000 would
        // pass through both.
        for (const auto& args : progress) between |= args.at(0).toInt() > 0 && args.at(0).toInt() < 50000;
        QVERIFY(between);

        for (QWidget* w : std::initializer_list<QWidget*>{form->Button3, form->Edit1, form->Edit2, form->ComboBox1,
                                                          form->ComboBox2, form->ComboBox3})
            QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
        QVERIFY(!form->isRunning());
        QVERIFY(boxes.empty());
        QTest::qWait(20);
        QCOMPARE(finished.count(), 1);
    }

    // The curve grows at the progress tick, from the run's record, while the
    // worker writes further on.
    void curveGrowsWhileTheRunGoesOn() {
        std::vector<std::pair<int, std::size_t>> seen;  // bar, samples drawn
        // Notes how much of the curve is drawn at each move of the bar, as the final state alone
        // cannot show whether it grew bit by bit.
        connect(form->ProgressBar1, &QProgressBar::valueChanged, this, [&](int value) {
            seen.emplace_back(value, SeriesTimes(*form).size());
        });
        QCOMPARE(clickAndWait(), 1);
        bool between = false;
        for (const auto& [bar, samples] : seen) {
            // One look at a partly drawn curve is enough. How many ticks a run gets depends on the
            // speed of the machine.
            between |= samples > 0 && samples < 50000;
            QVERIFY(samples <= std::size_t(form->record()->Steps()));
        }
        QVERIFY(between);
        QCOMPARE(SeriesTimes(*form).size(), std::size_t(50000));
        QCOMPARE(form->Chart1->timeMax(), 500.0);
    }

    // A stopped run leaves what it computed on the chart, not a complete run.
    void stoppedRunKeepsItsCurve() {
        form->Edit2->setText("10000");
        form->Button3->click();
        // Stopped early on: a million steps take the worker most of a second.
        QTRY_VERIFY(form->record()->Steps() > 1000);
        // close() returns only after the run has stopped and the chart has caught up, so the
        // number of drawn samples can be compared with the record's steps straight away.
        form->close();
        const std::size_t drawn = SeriesTimes(*form).size();
        QVERIFY(drawn > 0 && drawn < 1000000);
        QCOMPARE(drawn, std::size_t(form->record()->Steps()));
        QVERIFY(!form->record()->Completed());
        // The time axis ends at the last computed sample instead of the 10000 s asked for.
        QCOMPARE(form->Chart1->timeMax(), SeriesTimes(*form).back());
    }

    // Typing into the list or the result field during a run must not mix
    // into the run's lines; the result field is editable after it, the list,
    // which shows the run's record, never.
    void listAndResultAreReadOnlyDuringARun() {
        QSignalSpy finished(form.get(), &TForm1::runFinished);
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        QVERIFY(form->isRunning());
        for (QWidget* w : std::initializer_list<QWidget*>{form->Memo1, form->Edit3}) {
            w->setFocus();
            // The keys are sent to the widgets directly, so they arrive there even though nobody
            // clicked into the fields. Return is included because it would add a line to an
            // editable list.
            QTest::keyClicks(w, "xyz");
            QTest::keyClick(w, Qt::Key_Return);
        }
        QVERIFY(form->Edit3->isReadOnly());
        QCOMPARE(form->Edit3->text(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);

        QVERIFY(!form->Memo1->toPlainText().contains("xyz"));
        QCOMPARE(MemoLines(form->Memo1).size(), 50000);
        QCOMPARE(form->Edit3->text(), QString("119.639900960597"));
        QVERIFY(!form->Edit3->isReadOnly());
        form->Memo1->setFocus();
        form->Memo1->selectAll();
        // After selectAll, one accepted key would be enough to replace or delete the whole
        // content, which the count of 50000 and the unchanged last line would show.
        for (const auto key : {Qt::Key_X, Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_Return}) QTest::keyClick(form->Memo1, key);
        QTest::keyClick(form->Memo1, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(MemoLines(form->Memo1).size(), 50000);
        QCOMPARE(MemoLines(form->Memo1).back(), QString("119.639900960597"));
        form->Edit3->setFocus();
        QTest::keyClicks(form->Edit3, "xyz");
        // Looks for the typed text anywhere in the field, as the result of the run is still there
        // and the cursor's place is not part of the rule.
        QVERIFY(form->Edit3->text().contains("xyz"));
    }

    // Whole lines are selected by mouse and keyboard and copied, each with
    // its line break; during a run the list follows the newest line.
    void listSelectsAndCopiesLines() {
        // With X at 2 the values change from the first lines on: 0, 0.376, 0.75058624. With the
        // default of 5 the run begins with four equal zeros, and a selection that was off by a
        // line could go unnoticed there.
        form->ComboBox1->setEditText("2");
        form->Edit2->setText("1");
        QCOMPARE(clickAndWait(), 1);
        RecordList* memo = form->Memo1;
        const QStringList lines = MemoLines(memo);
        QCOMPARE(lines.size(), 100);
        QCOMPARE(memo->rowCount(), 101);
        // The last line and the empty one after it are in view.
        QVERIFY(memo->firstVisibleRow() > 0);
        QCOMPARE(memo->rowAt(memo->rowRect(100).center().y()), 100);
        QVERIFY(memo->rowRect(100).bottom() < memo->viewport()->height());

        const auto joined = [&](int first, int last) { return lines.mid(first, last - first + 1).join(u'\n') + u'\n'; };
        const auto copied = [&] {
            // Emptied first so that a copy which does nothing gives an empty text and not the
            // result of the previous one. The last check of this test depends on that.
            QApplication::clipboard()->clear();
            QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
            return QApplication::clipboard()->text();
        };
        // The run left the list at its bottom. Rows 0 to 4 must be in view before their rectangles
        // can serve as places to click.
        memo->scrollToRow(0);
        QWidget* port = memo->viewport();
        const auto at = [&](int row) { return memo->rowRect(row).center(); };
        QTest::mouseClick(port, Qt::LeftButton, {}, at(2));
        QCOMPARE(memo->selectedText(), joined(2, 2));
        QTest::mouseClick(port, Qt::LeftButton, Qt::ShiftModifier, at(4));
        QCOMPARE(copied(), joined(2, 4));
        QTest::mouseClick(port, Qt::LeftButton, Qt::ShiftModifier, at(0));  // the anchor stays at 2
        QCOMPARE(copied(), joined(0, 2));

        QTest::keyClick(memo, Qt::Key_Down);  // from the current line 0, the selection goes with it
        QCOMPARE(copied(), joined(1, 1));
        QTest::keyClick(memo, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(memo, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(copied(), joined(1, 3));
        QTest::keyClick(memo, Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(copied(), joined(1, 99));
        QVERIFY(memo->firstVisibleRow() + memo->visibleRows() > 99);  // scrolled to the current line
        QTest::keyClick(memo, Qt::Key_Home);
        QCOMPARE(memo->firstVisibleRow(), 0);
        // The wheel scrolls, though no scroll bar shows.
        QWheelEvent wheel(QPointF(10, 10), memo->viewport()->mapToGlobal(QPointF(10, 10)), {}, {0, -120},
                          Qt::NoButton, {}, Qt::NoScrollPhase, false);
        // An angle of -120 is one notch of a usual wheel, turned downwards. sendEvent delivers it
        // before returning, so the scroll position can be checked at once.
        QApplication::sendEvent(memo->viewport(), &wheel);
        QVERIFY(memo->firstVisibleRow() > 0);
        QCOMPARE(memo->selectionFirst(), 0);  // the selection stays where it was

        // A drag past the lower edge scrolls on.
        QTest::mousePress(port, Qt::LeftButton, {}, at(1));
        QTest::mouseMove(port, at(3));
        QCOMPARE(memo->selectedText(), joined(1, 3));
        // The pointer goes 5, 6 and 7 pixels below the edge. The position differs each time, so
        // that each call is a real movement.
        for (int i = 0; i < 3; ++i) QTest::mouseMove(port, QPoint(10, port->height() + 5 + i));
        QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(10, port->height() + 8));
        QCOMPARE(memo->selectionFirst(), 1);
        QVERIFY(memo->selectionLast() > memo->visibleRows());
        QVERIFY(memo->firstVisibleRow() > 0);

        QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(copied(), joined(0, 99));
        QCOMPARE(copied(), memo->toPlainText());

        // A new run drops the selection with the old lines.
        QCOMPARE(clickAndWait(), 1);
        QVERIFY(!memo->hasSelection());
        // With nothing selected, Ctrl+C must leave the clipboard as copied() emptied it.
        QCOMPARE(copied(), QString());
    }

    // The list draws its lines as a plain text field of the same font,
    // palette and size draws the same text, pixel for pixel.
    void listLooksAsAPlainTextField() {
        form->Edit2->setText("1");
        QCOMPARE(clickAndWait(), 1);
        RecordList* memo = form->Memo1;
        // The focus moves away from the list so that no sign of it is drawn there; the field to
        // compare with does not get it either.
        form->Button2->setFocus();
        // A finished run leaves the list at its newest line, while a text field with new content
        // starts at the top.
        memo->scrollToRow(0);
        QPlainTextEdit field;
        field.setStyleSheet(memo->styleSheet());
        field.setPalette(memo->palette());
        field.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        field.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        field.setFixedSize(memo->size());
        field.setPlainText(memo->toPlainText());
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        // Showing the second window can take the activation from the form, and widgets may be
        // drawn in other colours in an inactive window. The form is therefore active again before
        // the pictures are taken.
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        // Both pictures are brought to one pixel format, so that equal colours have equal pixel
        // values.
        const QImage list = memo->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage text = field.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(list.size(), text.size());
        int differ = 0;
        for (int y = 0; y < list.height(); ++y)
            for (int x = 0; x < list.width(); ++x) differ += list.pixel(x, y) != text.pixel(x, y);
        // The differing pixels are counted to the end instead of stopping at the first, so a
        // failure tells a stray pixel from a shifted text.
        QCOMPARE(differ, 0);
    }

    // During a run the list follows the newest line, unless the user has
    // scrolled away; back at the bottom, it follows again.
    void listFollowsTheNewestLineUnlessScrolledAway() {
        thermoreg::RunInputs inputs;
        // 10 s are 1000 steps. All of them are published at once, and showLines then lets the list
        // see 100, 200 and 300 of them, which plays the ticks of a run without a worker thread.
        inputs.seconds = 10;
        auto record = std::make_shared<thermoreg::RunRecord>(inputs, thermoreg::RecordKeeps{true, false});
        for (int i = 0; i < inputs.Steps(); ++i) record->SetValue(0, i, i);
        // The count is published after the values have been written, so a reader that goes by it
        // does not meet a step without its value.
        record->Publish(inputs.Steps());
        RecordList list;
        list.resize(345, 137);
        list.show();
        list.setRecord(record, ".");
        // The highest possible first row is the row count less the rows in view. The list stands
        // at its bottom exactly when its first row is that one.
        const auto atBottom = [&] { return list.firstVisibleRow() == list.rowCount() - list.visibleRows(); };
        list.showLines(100);
        QVERIFY(atBottom());
        list.scrollToRow(0);
        list.showLines(200);
        QCOMPARE(list.firstVisibleRow(), 0);
        // Scrolling back by hand is what switches the following on again; there is no separate
        // call for it.
        list.scrollToRow(list.rowCount() - list.visibleRows());
        list.showLines(300);
        QVERIFY(atBottom());
        QVERIFY(list.firstVisibleRow() > 0);
    }

    // Copying every line of a run of a million steps: none lost, none cut.
    void listCopiesAMillionLines() {
        thermoreg::RunInputs inputs;
        inputs.seconds = 10000;
        auto record = std::make_shared<thermoreg::RunRecord>(inputs, thermoreg::RecordKeeps{true, false});
        QString expected;
        // A million lines of up to about 20 characters each. Reserving the space once avoids
        // copying the growing text again and again.
        expected.reserve(20'000'000);
        // Every fifth value is 0. Otherwise i = 3 gives exactly 3, as its factor 3 - 3 is zero, i
        // = 39 gives 1 * 10^19 / 3 + 39, about 3.3E18, and i = 36 gives -2 * 10^16 / 3 + 36, about
        // -6.7E15. The lines thus differ in length, and a wrong offset shows.
        for (int i = 0; i < inputs.Steps(); ++i) {
            // Every text form: zero, small, large, negative, round.
            const double v = i % 5 == 0 ? 0.0 : (i % 7 - 3) * std::pow(10.0, i % 41 - 20) / 3.0 + i;
            record->SetValue(0, i, v);
            expected += QString::fromStdString(thermoreg::TemperatureText(v));
            expected += u'\n';
        }
        record->Publish(inputs.Steps());
        record->Finish(true);
        RecordList list;
        list.resize(345, 137);
        list.show();
        list.setRecord(record, ".");
        list.showLines(inputs.Steps());
        QCOMPARE(list.lineCount(), 1000000);
        QCOMPARE(list.firstVisibleRow(), list.rowCount() - list.visibleRows());
        list.setFocus();
        QTest::keyClick(&list, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier);
        const QString copied = QApplication::clipboard()->text();
        // The lengths come first, since a failure then prints two short numbers.
        QCOMPARE(copied.size(), expected.size());
        // QVERIFY with == keeps the texts out of the failure message, where QCOMPARE would try to
        // print millions of characters.
        QVERIFY(copied == expected);
        // From the first line to the last by keyboard.
        QTest::keyClick(&list, Qt::Key_Home);
        QTest::keyClick(&list, Qt::Key_End, Qt::ShiftModifier);
        QVERIFY(list.selectedText() == expected);
    }

    // The stopped run's end is still queued when the window is shown again
    // and a new run starts: it must leave that run alone.
    void lateEndOfAStoppedRunLeavesTheNextAlone() {
        form->Edit2->setText("10000");
        form->Button3->click();
        QVERIFY(form->isRunning());
        form->close();  // stops the run; its end is queued behind
        form->show();
        // Created after the close, so the end of the stopped run is not counted; the count of 0
        // below concerns the new run alone.
        QSignalSpy finished(form.get(), &TForm1::runFinished);
        form->Button3->click();
        QVERIFY(form->isRunning());
        // qWait runs the event loop, and that is what delivers the queued end. The new run has a
        // million steps, so it cannot be over by itself in 50 ms.
        QTest::qWait(50);  // handles the queued end
        QVERIFY(form->isRunning());
        QCOMPARE(finished.count(), 0);
        form->close();
        QCOMPARE(finished.count(), 1);
    }

    // The rows cover two kinds of refusal: text that is no integer, where even a blank at the end
    // counts, and numbers just outside their range, such as 12 for X up to 11, 0 for F from 1, and
    // 0 and 10001 for a time of 1 to 10000.
    void refusedInputKeepsEveryOutput_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("letters") << "Edit1" << "abc" << "'abc' is not a valid integer value.";
        QTest::newRow("empty input") << "Edit1" << "" << "'' is not a valid integer value.";
        QTest::newRow("trailing blank") << "Edit1" << "200 " << "'200 ' is not a valid integer value.";
        QTest::newRow("X past the grid") << "ComboBox1" << "12" << "Координата X должна быть в пределах от 1 до 11.";
        QTest::newRow("R empty") << "ComboBox2" << "" << "'' is not a valid integer value.";
        QTest::newRow("F zero") << "ComboBox3" << "0" << "Координата F должна быть в пределах от 1 до 10.";
        QTest::newRow("no time") << "Edit2" << "0" << "Время расчета должно быть в пределах от 1 до 10000 сек.";
        QTest::newRow("too long") << "Edit2" << "10001" << "Время расчета должно быть в пределах от 1 до 10000 сек.";
    }

    void refusedInputKeepsEveryOutput() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, message);

        form->ComboBox1->setEditText("2");
        form->Edit2->setText("1");
        QCOMPARE(clickAndWait(), 1);
        // Taken after a complete run, and the two checks below make sure of it. Comparing an empty
        // window with an empty window would not show whether a refusal clears anything.
        const Outputs before = Outputs::Of(*form);
        QCOMPARE(before.points, std::size_t(100));
        QCOMPARE(before.progress, 100);

        SetFieldText(form->findChild<QWidget*>(field), text);
        // A refused start also ends in exactly one runFinished, so waiting for a click works the
        // same way for accepted and refused input.
        QCOMPARE(clickAndWait(), 1);
        QCOMPARE(int(boxes.size()), 1);
        // The caption is the name of the running program, which is the test program here.
        QCOMPARE(boxes[0].caption, QString("thermoreg_window_tests"));
        QCOMPARE(boxes[0].text, message);
        QVERIFY(Outputs::Of(*form) == before);
        QVERIFY(form->Button3->isEnabled());
        QVERIFY(!form->isRunning());
    }

    void errorBoxIsCriticalWithOneButton() {
        // Without a handler the form shows its real message box, which this test is about.
        TForm1::setErrorBoxHandler({});
        // The handler has to come back even when a failed check returns early; otherwise a later
        // refusal would open a real box with nobody to close it.
        auto restore = qScopeGuard([this] {
            TForm1::setErrorBoxHandler([this](const QString& c, const QString& t) { boxes.push_back({c, t}); });
        });
        std::optional<Box> seen;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QTimer poll;
        QElapsedTimer waited;
        waited.start();
        // The modal box runs its own event loop inside the click, so the test function does not go
        // on until the box is closed. A timer still fires in that loop, which makes it the place
        // to read the box and press its button.
        connect(&poll, &QTimer::timeout, this, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                seen = Box{box->windowTitle(), box->text()};
                icon = box->icon();
                buttons = box->standardButtons();
                box->button(QMessageBox::Ok)->click();
            } else if (waited.elapsed() > 10000) {
                // Goes through the top level windows because the box was not found as the active
                // modal one. Closing it lets the click return, and the missing result then fails
                // the test.
                for (QWidget* w : QApplication::topLevelWidgets())  // never hang the test
                    if (qobject_cast<QMessageBox*>(w)) w->close();
            }
        });
        poll.start(20);
        form->Edit1->setText("1.5");
        QCOMPARE(clickAndWait(), 1);
        QVERIFY(seen.has_value());
        QCOMPARE(seen->caption, QString("thermoreg_window_tests"));
        QCOMPARE(seen->text, QString("'1.5' is not a valid integer value."));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }

    void secondRunClearsFirst() {
        form->Edit2->setText("1");
        QCOMPARE(clickAndWait(), 1);
        QCOMPARE(MemoLines(form->Memo1).size(), 100);

        form->ComboBox1->setEditText("2");
        form->Edit2->setText("2");
        // The spy is set up only now, so it does not count the end of the first run.
        QSignalSpy finished(form.get(), &TForm1::runFinished);
        form->Button3->click();
        // Cleared at once, before the new values arrive.
        QCOMPARE(form->Memo1->toPlainText(), QString());
        // Nothing since the click has run the event loop, so results of the new run cannot have
        // reached the window yet.
        QCOMPARE(form->Edit3->text(), QString());
        QVERIFY(SeriesTimes(*form).empty());
        QCOMPARE(form->ProgressBar1->value(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);

        const QStringList lines = MemoLines(form->Memo1);
        QCOMPARE(lines.size(), 200);
        // The values belong to X = 2, so they also show that the second run took the changed field
        // and not the inputs of the first.
        QCOMPARE(lines.mid(0, 4), QStringList({"0", "0.376", "0.75058624", "1.123765364672"}));
        QCOMPARE(form->Edit3->text(), lines.back());
        QCOMPARE(SeriesTimes(*form).size(), std::size_t(200));
        QCOMPARE(form->Chart1->timeMax(), 2.0);
        QCOMPARE(form->ProgressBar1->maximum(), 200);
        QCOMPARE(form->ProgressBar1->value(), 200);
    }

    void separatorIsReadAtRunStart() {
        // qgetenv returns an empty value both for an unset and for an empty variable. The extra
        // flag lets the guard remove the variable again instead of leaving it behind empty.
        const QByteArray saved = qgetenv("LC_ALL");
        const bool had = qEnvironmentVariableIsSet("LC_ALL");
        auto restore = qScopeGuard([&] { had ? qputenv("LC_ALL", saved) : qunsetenv("LC_ALL"); });
        qputenv("LC_ALL", "ru_RU.UTF-8");
        // Checks the precondition first: on a machine without this locale the list would rightly
        // show a point, and the failure would look like one of the window.
        QVERIFY2(thermoreg::UserDecimalSeparator() == ",", "the test locale ru_RU.UTF-8 (LOCPATH) is missing");
        form->Edit2->setText("1");
        QCOMPARE(clickAndWait(), 1);
        QCOMPARE(MemoLines(form->Memo1).at(4), QString("2,498396672E-9"));
    }

    void closingStopsTheRun_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("window closed") << 0;
        QTest::newRow("Выход clicked") << 1;
        QTest::newRow("Enter on Выход") << 2;
    }

    void closingStopsTheRun() {
        QFETCH(int, how);
        form->Edit2->setText("10000");  // a million steps: seconds of work
        QSignalSpy finished(form.get(), &TForm1::runFinished);
        form->Button3->click();
        // Gives the worker time to get going, so that the close interrupts work in progress and
        // not a run that is just starting.
        QTest::qWait(100);
        QVERIFY(form->isRunning());

        QElapsedTimer clock;
        clock.start();
        if (how == 0) form->close();
        if (how == 1) QTest::mouseClick(form->Button2, Qt::LeftButton);
        if (how == 2) QTest::keyClick(form->Button2, Qt::Key_Return);
        // The clock covers only the closing call, which must not return before the run has
        // stopped. The checks below therefore need no waiting.
        const qint64 ms = clock.elapsed();
        qInfo("stopped and closed in %lld ms", ms);

        QVERIFY(!form->isRunning());
        QVERIFY(!form->isVisible());
        QCOMPARE(finished.count(), 1);
        QVERIFY(ms < 2000);  // a hang, not a timing: ~0.1 s is expected
        QTest::qWait(50);
        QCOMPARE(finished.count(), 1);  // the worker's late end is not a second one
    }

    void enterClicksTheFocusedButton() {
        QCOMPARE(QApplication::focusWidget(), form->Button2);
        QTest::keyClick(form->Button2, Qt::Key_Return);
        QVERIFY(!form->isVisible());

        // Leaving hides the form without destroying it, so the second half needs a new window,
        // with the focus and the fields back at their start.
        init();
        form->Edit2->setText("1");
        form->Button3->setFocus();
        QSignalSpy finished(form.get(), &TForm1::runFinished);
        // Key_Enter is the key on the number pad and Key_Return, used above, the main one. The
        // buttons have to take both.
        QTest::keyClick(form->Button3, Qt::Key_Enter);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
        QCOMPARE(MemoLines(form->Memo1).size(), 100);
        QCOMPARE(QApplication::focusWidget(), form->Button3);  // the run hands the focus back
    }

    // The title is the last part of the path up to its first dot, with the first letter as it is
    // and the rest in lower case: PROJECT1.EXE gives Project1 and My.App.bin gives My. A name that
    // begins with a dot has nothing before it and gives an empty title.
    void applicationTitle_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "/usr/bin/thermoreg" << "thermoreg";
        QTest::newRow("first letter kept") << "/opt/ThermoReg" << "Thermoreg";
        QTest::newRow("extension") << "C:/Apps/PROJECT1.EXE" << "Project1";
        QTest::newRow("first dot") << "/a/b/My.App.bin" << "My";
        QTest::newRow("only a dot name") << "/a/.hidden" << "";
        QTest::newRow("Cyrillic") << "/a/ТЕРМО Рег.x" << "Термо рег";
    }

    void applicationTitle() {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(ApplicationTitle(path), title);
    }
};

// Supplies main() with a QApplication, which widgets need. The moc output has to be included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestWindow)
#include "test_window.moc"
