/*
 * Reads a measured record, fits a model to a chosen part of it and shows both on charts, with the
 * slow work done by two workers. openFile and fit each share a job struct with their worker; the
 * worker fills it, then loadFinished or fitEnded takes it over. fit_ keeps the fitted result,
 * while model_ and figures_ follow hand edits. A new record clears fit, model and part. setBusy
 * decides which controls are enabled, and filling_ keeps changes made by the code from being taken
 * for the user's.
 */
#include "measurement_window/measurement_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <deque>
#include <cmath>
#include <fstream>

#include "chart/temperature_chart.h"
#include "common/application_title.h"
#include "common/file_save.h"
#include "common/worker.h"
#include "measurement_window/measured_plant.h"
#include "regulator_window/regulator_window.h"
#include "measurement_window/measurement_charts.h"
#include "measurement_window/measurement_text.h"
#include "measurement_window/record_from_run.h"
#include "measured/fir_response.h"
#include "measured/record_response.h"
#include "regulator_window/regulator_field_value.h"
#include "regulator_window/regulator_fields.h"
#include "run/simulation_run.h"
#include "text/temperature_text.h"

namespace thermoreg {

using thermoreg::FieldError;
using thermoreg::Identification;
using thermoreg::IdentificationError;
using thermoreg::MeasuredRecord;
using thermoreg::ModelKind;
using thermoreg::ZohModel;

namespace {

// One handler for the whole process, shared by all windows of this class and created at first use.
// While it is empty, showMessage opens a real box.
MeasurementWindow::MessageBoxHandler& MessageBoxHook() {
    static MeasurementWindow::MessageBoxHandler handler;
    return handler;
}

// Process-wide like the message handler; when set, it answers askOpenPath in place of the file
// dialog.
MeasurementWindow::OpenFileDialog& OpenDialogHook() {
    static MeasurementWindow::OpenFileDialog dialog;
    return dialog;
}

// Returned by reference, so a replacement made through setSaveFileDialog acts on the same object
// that saveCsv and savePng ask later.
SavePathDialog& SaveDialog() { return MeasurementSaveDialog(); }

// A field the message quotes, as a person can read it: control bytes
// escaped, cut after 60 characters.
std::string Shown(const std::string& field) {
    std::string out;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(field[i]);
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. The cut
        // therefore falls before the first byte of the 61st character and never inside one: 60
        // Cyrillic letters take 120 bytes and all stay.
        if ((c & 0xC0) != 0x80 && ++characters > 60) {
            out += "…";
            break;
        }
        // A tab, byte 9, comes out as the four characters \x09, so it can be seen in the message.
        if (c < 0x20 || c == 0x7F) {
            static const char hex[] = "0123456789ABCDEF";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

// The number of fields of the first data line (or of the header), from
// the file's first 64 KiB: how many columns the lists offer.
std::size_t FieldsOfFirstLine(const std::string& path, char separator) {
    std::ifstream in(path, std::ios::binary);
    std::string head(1 << 16, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    head.resize(std::size_t(in.gcount()));
    // A UTF-8 byte order mark would otherwise count as visible text and hide a '#' right behind
    // it.
    if (head.rfind("\xEF\xBB\xBF", 0) == 0) head.erase(0, 3);
    std::size_t at = 0;
    while (at < head.size()) {
        std::size_t end = head.find('\n', at);
        if (end == std::string::npos) end = head.size();
        const std::string line = head.substr(at, end - at);
        at = end + 1;
        const std::size_t visible = line.find_first_not_of(" \t\r");
        // Blank lines and lines whose first visible character is '#' do not tell the number of
        // columns.
        if (visible == std::string::npos || line[visible] == '#') continue;
        // Fields are one more than separators: "0;1;2" has two semicolons and so three columns.
        return std::size_t(std::count(line.begin(), line.end(), separator)) + 1;
    }
    // Reached when the head holds no data line, also when the file could not be read. Three is
    // enough for time, input and output.
    return 3;
}

// The number stays in the caption beside a header name, so columns with equal names can be told
// apart: "T (3)" for index 2. An empty or absent name gives "столбец 3".
QString ColumnCaption(const MeasuredRecord& record, std::size_t i) {
    if (i < record.header.size() && !record.header[i].empty())
        return QString::fromStdString(record.header[i]) + QStringLiteral(" (") + QString::number(i + 1) + u')';
    return QStringLiteral("столбец ") + QString::number(i + 1);
}

// A column as the reader took it: its 1-based index, by number or by
// header name.
std::size_t IndexOf(const std::string& column, const MeasuredRecord* record) {
    // Names are tried before numbers, so a column headed "2" is found by its name even if it is
    // not the second.
    if (record)
        for (std::size_t i = 0; i < record->header.size(); ++i)
            if (record->header[i] == column) return i + 1;
    std::size_t index = 0;
    const auto [end, ec] = std::from_chars(column.data(), column.data() + column.size(), index);
    // The whole text has to be a number of at least 1: "3" gives 3, while "3a" and "0" fall back
    // to the first column. Callers subtract 1, and the result is then never negative.
    return ec == std::errc() && end == column.data() + column.size() && index >= 1 ? index : 1;
}

constexpr std::size_t kMaxListedColumns = 256;

}  // namespace

// One reading job, owned jointly by load_ and the worker's function. openFile fills in path and
// columns, the worker the rest, and loadFinished reads it at the end. A null record means the file
// was refused and error says why.
struct MeasurementWindow::Load {
    QString path;
    thermoreg::RecordColumns columns;
    std::shared_ptr<const MeasuredRecord> record;
    std::shared_ptr<const std::vector<double>> response;
    QString responseName;  // for the legend
    QString responseNote;  // for the panel
    std::size_t columnCount = 0;
    QString error;
};

namespace {

// The record's own response as the output it predicts at the record's
// samples: y0 before the step, y0 + du s_j after it, j the nearest step of
// 0.01 s (s_0 = 0, s_J held past the end).
std::shared_ptr<const std::vector<double>> ResponseCurve(const MeasuredRecord& record) {
    const std::optional<RecordStepResponse> r = SingleStepResponse(record);
    // No single step, or an empty response: the null result makes openFile try the FIR estimate.
    if (!r || r->step.empty()) return nullptr;
    auto values = std::make_shared<std::vector<double>>(record.Size());
    const double du = r->u1 - r->u0;
    for (std::size_t i = 0; i < record.Size(); ++i) {
        // With the step at 10 s, a sample at 10.05 s gives j = 5 and reads step[4], since step[0]
        // holds s_1. The comparison with the length is made in double, before the conversion to an
        // index, so late samples take the last value.
        const double j = std::round((record.time[i] - r->stepTime) * 100);
        (*values)[i] = j < 1 ? r->y0 : r->y0 + du * r->step[std::size_t(std::min(j, double(r->step.size()))) - 1];
    }
    return values;
}

// The output the estimated response predicts at the record's samples:
// y0 + sum over the input's changes du_m S(t - t_m), S linear between jT
// (S_0 = 0) and held at S_n past nT.
std::shared_ptr<const std::vector<double>> FirCurve(const MeasuredRecord& record, const FirResponse& fir) {
    const std::size_t n = record.Size();
    auto values = std::make_shared<std::vector<double>>(n, fir.y0);
    // With period 2 and steps 0.4 and 0.6, tau = 3 gives at = 1.5: halfway from step[0] to
    // step[1], so 0.5. The negated test sends tau = 0 to 0.
    const auto S = [&fir](double tau) {
        const double at = tau / fir.period;
        if (!(at > 0)) return 0.0;
        if (at >= double(fir.step.size())) return fir.step.back();
        const std::size_t j = std::size_t(at);
        const double below = j == 0 ? 0.0 : fir.step[j - 1];
        return below + (at - double(j)) * (fir.step[j] - below);
    };
    // Changes older than nT contribute du S_n each, summed once: the cost is
    // the samples times the changes within the response's length.
    const double length = fir.period * double(fir.step.size());
    // Changes enter in time order, so the oldest is at the front and the loop below can stop at
    // the first one still within the response's length.
    std::deque<std::pair<double, double>> active;  // (t_m, du_m)
    // last starts from the estimate's resting input, so a record whose first input differs from u0
    // counts that as a change at its first sample.
    double settled = 0, last = fir.u0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = record.time[i];
        while (!active.empty() && t - active.front().first >= length) {
            settled += active.front().second * fir.step.back();
            active.pop_front();
        }
        double y = fir.y0 + settled;
        for (const auto& [tm, du] : active) y += du * S(t - tm);
        (*values)[i] = y;
        // The change at this sample is queued after its output is computed. Nothing is lost, since
        // S(0) is 0; it acts from the next sample on.
        const double du = record.input[i] - last;
        last = record.input[i];
        if (du != 0) active.emplace_back(t, du);
    }
    return values;
}

}  // namespace

// One fitting job, shared by fitting_ and the worker's function. Record, kind and part are fixed
// when the fit starts; afterwards either result is set, or error says why not, with stopped
// telling a requested stop from a failure.
struct MeasurementWindow::Fit {
    std::shared_ptr<const MeasuredRecord> record;
    int kindIndex = 0;
    thermoreg::FitWindow part;
    std::optional<Identification> result;
    QString error;
    bool stopped = false;
};

// The form is built before setBusy, which reaches through the pointers to its widgets. With no
// record yet, setBusy(false) leaves the record's controls disabled.
MeasurementWindow::MeasurementWindow(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("MeasurementWindow"));
    setWindowTitle(QStringLiteral("Данные измерений"));
    buildForm();
    setBusy(false);
    resize(1240, 760);
}

MeasurementWindow::~MeasurementWindow() {
    // The workers end before anything else goes, because their end functions use this window and
    // its widgets.
    loader_.stop();
    fitter_.stop();
    // A field that loses the focus while QWidget deletes it emits
    // editingFinished, which must not reach this half-destroyed window.
    for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
}

// Creates the widgets and connects them; what they show is filled in later by loadFinished,
// showPart and showFit. The object names are looked up from outside, as the screenshot program
// does with "ModelBox", so renaming one breaks such a lookup.
void MeasurementWindow::buildForm() {
    auto* panel = new QWidget;
    auto* form = new QVBoxLayout(panel);

    fileLabel_ = new QLabel(panel);
    fileLabel_->setObjectName(QStringLiteral("FileLabel"));
    fileLabel_->setWordWrap(true);
    fileLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addWidget(fileLabel_);

    auto* columns = new QGroupBox(QStringLiteral("Столбцы"), panel);
    auto* columnGrid = new QGridLayout(columns);
    const auto columnBox = [&](const QString& caption, const QString& name, int row) {
        auto* box = new QComboBox(columns);
        box->setObjectName(name);
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(12);
        columnGrid->addWidget(new QLabel(caption, columns), row, 0);
        columnGrid->addWidget(box, row, 1);
        // currentIndexChanged also comes when the code changes the list, so code that fills or
        // sets these boxes must raise filling_ first.
        connect(box, &QComboBox::currentIndexChanged, this, [this] { columnChosen(); });
        return box;
    };
    timeBox_ = columnBox(QStringLiteral("Время"), QStringLiteral("TimeColumn"), 0);
    inputBox_ = columnBox(QStringLiteral("Вход"), QStringLiteral("InputColumn"), 1);
    outputBox_ = columnBox(QStringLiteral("Выход"), QStringLiteral("OutputColumn"), 2);
    columnGrid->setColumnStretch(1, 1);
    form->addWidget(columns);

    auto* part = new QGroupBox(QStringLiteral("Участок, с"), panel);
    auto* partGrid = new QGridLayout(part);
    fromEdit_ = new QLineEdit(part);
    fromEdit_->setObjectName(QStringLiteral("FromEdit"));
    toEdit_ = new QLineEdit(part);
    toEdit_->setObjectName(QStringLiteral("ToEdit"));
    wholeButton_ = new QPushButton(QStringLiteral("Весь ряд"), part);
    wholeButton_->setObjectName(QStringLiteral("WholeButton"));
    partGrid->addWidget(new QLabel(QStringLiteral("с"), part), 0, 0);
    partGrid->addWidget(fromEdit_, 0, 1);
    partGrid->addWidget(new QLabel(QStringLiteral("по"), part), 0, 2);
    partGrid->addWidget(toEdit_, 0, 3);
    partGrid->addWidget(wholeButton_, 1, 0, 1, 4);
    auto* hint = new QLabel(QStringLiteral("Участок можно выделить мышью на графике."), part);
    hint->setWordWrap(true);
    partGrid->addWidget(hint, 2, 0, 1, 4);
    // editingFinished comes on Enter and also when the field loses the focus, so partEdited has to
    // cope with text that changed nothing.
    connect(fromEdit_, &QLineEdit::editingFinished, this, [this] { partEdited(); });
    connect(toEdit_, &QLineEdit::editingFinished, this, [this] { partEdited(); });
    connect(wholeButton_, &QPushButton::clicked, this, &MeasurementWindow::wholeRecord);
    form->addWidget(part);

    auto* model = new QGroupBox(QStringLiteral("Модель"), panel);
    auto* modelLayout = new QVBoxLayout(model);
    modelBox_ = new QComboBox(model);
    modelBox_->setObjectName(QStringLiteral("ModelBox"));
    // fit() casts the list index straight to ModelKind, so these entries must stand in the order
    // of the enumeration's values. The entry added after them must land at kAutoModelIndex.
    for (const ModelKind kind : {ModelKind::Fopdt, ModelKind::Sopdt, ModelKind::Ipdt})
        modelBox_->addItem(thermoreg::ModelKindCaption(kind));
    modelBox_->addItem(QStringLiteral("выбрать по AIC"));
    modelBox_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    modelLayout->addWidget(modelBox_);
    auto* buttons = new QHBoxLayout;
    fitButton_ = new QPushButton(QStringLiteral("Оценить"), model);
    fitButton_->setObjectName(QStringLiteral("FitButton"));
    stopButton_ = new QPushButton(QStringLiteral("Остановить"), model);
    stopButton_->setObjectName(QStringLiteral("StopButton"));
    buttons->addWidget(fitButton_);
    buttons->addWidget(stopButton_);
    modelLayout->addLayout(buttons);
    progress_ = new QProgressBar(model);
    progress_->setObjectName(QStringLiteral("FitProgress"));
    progress_->setTextVisible(false);
    modelLayout->addWidget(progress_);
    statusLabel_ = new QLabel(model);
    statusLabel_->setObjectName(QStringLiteral("StatusLabel"));
    statusLabel_->setWordWrap(true);
    modelLayout->addWidget(statusLabel_);
    connect(fitButton_, &QPushButton::clicked, this, &MeasurementWindow::fit);
    connect(stopButton_, &QPushButton::clicked, this, &MeasurementWindow::stopFit);
    form->addWidget(model);

    auto* result = new QGroupBox(QStringLiteral("Результат"), panel);
    auto* resultLayout = new QVBoxLayout(result);
    warningLabel_ = new QLabel(result);
    warningLabel_->setObjectName(QStringLiteral("WarningLabel"));
    warningLabel_->setWordWrap(true);
    warningLabel_->setStyleSheet(QStringLiteral("color: #B00000; font-weight: bold;"));
    warningLabel_->hide();
    resultLayout->addWidget(warningLabel_);
    summaryLabel_ = new QLabel(QStringLiteral("Оценки ещё нет."), result);
    summaryLabel_->setObjectName(QStringLiteral("SummaryLabel"));
    summaryLabel_->setWordWrap(true);
    summaryLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    resultLayout->addWidget(summaryLabel_);
    auto* editCaption = new QLabel(QStringLiteral("Параметры модели (можно изменить, кривая следует):"), result);
    editCaption->setWordWrap(true);
    resultLayout->addWidget(editCaption);
    // Left empty here; showFit fills it with one row per parameter, as their number depends on the
    // model's kind.
    parameterGrid_ = new QGridLayout;
    resultLayout->addLayout(parameterGrid_);
    form->addWidget(result);

    csvButton_ = new QPushButton(QStringLiteral("Сохранить результат в CSV…"), panel);
    csvButton_->setObjectName(QStringLiteral("CsvButton"));
    pngButton_ = new QPushButton(QStringLiteral("Сохранить графики в PNG…"), panel);
    pngButton_->setObjectName(QStringLiteral("PngButton"));
    connect(csvButton_, &QPushButton::clicked, this, [this] { saveCsv(); });
    connect(pngButton_, &QPushButton::clicked, this, [this] { savePng(); });
    regulatorButton_ = new QPushButton(QStringLiteral("Синтез регулятора…"), panel);
    regulatorButton_->setObjectName(QStringLiteral("RegulatorButton"));
    connect(regulatorButton_, &QPushButton::clicked, this, [this] { openRegulatorWindow(); });
    form->addWidget(csvButton_);
    form->addWidget(pngButton_);
    form->addWidget(regulatorButton_);
    form->addStretch(1);

    // The panel scrolls on a small screen; the charts take the rest.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("PanelScroll"));
    scroll->setWidget(panel);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Both pointers must be set before fitPanelWidth, which measures the panel and the scroll area
    // through them.
    scroll_ = scroll;
    panel_ = panel;
    fitPanelWidth();

    auto* chartArea = new QWidget(this);
    auto* chartLayout = new QVBoxLayout(chartArea);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    chartLayout->setSpacing(2);
    charts_ = new MeasurementCharts(chartArea);
    // The output chart takes 5 parts of the height to 3 for each of the others. The charts were
    // created as children of chartArea, and the layout only places them.
    chartLayout->addWidget(charts_->outputChart(), 5);
    chartLayout->addWidget(charts_->residualChart(), 3);
    chartLayout->addWidget(charts_->inputChart(), 3);
    for (QWidget* chart : {static_cast<QWidget*>(charts_->outputChart()), static_cast<QWidget*>(charts_->residualChart()),
                           static_cast<QWidget*>(charts_->inputChart())})
        chart->setMinimumHeight(130);
    // A drag is dropped while a fit runs, because setPart would change the fields and the shading
    // under a result that belongs to the earlier part.
    connect(charts_, &MeasurementCharts::spanSelected, this, [this](double from, double to) {
        if (!record_ || isFitting()) return;
        setPart(from, to);
    });

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(scroll);
    layout->addWidget(chartArea, 1);
}

// As wide as the panel needs with the scroll bar beside it, so that nothing
// is cut on the right when it scrolls: its least width or some 54
// characters, whichever is more (its texts wrap).
void MeasurementWindow::fitPanelWidth() {
    const int panel = std::max(panel_->minimumSizeHint().width(), panel_->fontMetrics().averageCharWidth() * 54);
    // The scroll bar's width is counted even when the bar is hidden, so its appearance does not
    // cover the fields. The frame counts twice, for the left and right sides.
    const int needed = panel + scroll_->verticalScrollBar()->sizeHint().width() + 2 * scroll_->frameWidth();
    scroll_->setFixedWidth(needed);
}

void MeasurementWindow::showEvent(QShowEvent* event) {
    // Measured again before showing: the style and font in force now may give other sizes than at
    // construction.
    fitPanelWidth();
    QWidget::showEvent(event);
}

void MeasurementWindow::placeOnScreen() {
    const QScreen* screen = this->screen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    // Before it is shown it has no frame; a window manager's is about this.
    const QSize frame = isVisible() ? frameGeometry().size() - size() : QSize(16, 39);
    // On a free area of 1366 x 728 with a frame of 16 x 39 the window becomes 1240 x 689.
    // expandedTo comes last, so the least usable size wins even where the screen is smaller.
    const QSize size = QSize(1240, 760).boundedTo(available.size() - frame).expandedTo(minimumSizeHint());
    resize(size);
    move(available.topLeft());
}

void MeasurementWindow::setMessageBoxHandler(MessageBoxHandler handler) { MessageBoxHook() = std::move(handler); }
void MeasurementWindow::setSaveFileDialog(SaveFileDialog dialog) { SaveDialog().replace(std::move(dialog)); }
void MeasurementWindow::setOpenFileDialog(OpenFileDialog dialog) { OpenDialogHook() = std::move(dialog); }

// Returns an empty path when the user cancels. The dialog starts in the folder that SavePathDialog
// supplies.
QString MeasurementWindow::askOpenPath(QWidget* parent) {
    if (OpenDialogHook()) return OpenDialogHook()(parent);
    const std::unique_ptr<QFileDialog> dialog =
        SavePathDialog::makeDialog(parent, QStringLiteral("Открыть измерения"), SavePathDialog::folder() + u'/',
                                   QStringLiteral("Измерения (*.csv *.txt *.tsv *.dat);;Все файлы (*)"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
    return dialog->selectedFiles().front();
}

void MeasurementWindow::keyPressEvent(QKeyEvent* event) {
    // Escape with a modifier goes on to QWidget. close() leads to closeEvent, so a running fit or
    // read is stopped on this way out too.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MeasurementWindow::showMessage(QWidget* parent, const QString& text) {
    // Titled with the window it comes from, as the field and regulator
    // windows' boxes; a file refused before the window opens, with the
    // application's, as the main window's.
    const QString caption = qobject_cast<MeasurementWindow*>(parent)
                                ? QStringLiteral("Данные измерений")
                                : ApplicationTitle(QCoreApplication::applicationFilePath());
    // With a handler set, no box opens and the call returns as soon as the handler does. Otherwise
    // exec() waits for the user while events go on being handled, so callers put the window in
    // order before calling.
    if (MessageBoxHook()) {
        MessageBoxHook()(caption, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

void MeasurementWindow::openFile(const QString& path, const thermoreg::RecordColumns& columns) {
    // A request during a read or a fit is dropped without a message, so one job at a time touches
    // the record.
    if (isLoading() || isFitting()) return;
    auto load = std::make_shared<Load>();
    load->path = path;
    load->columns = columns;
    load_ = load;
    statusLabel_->setText(QStringLiteral("Чтение файла…"));
    // The function captures the job and not the window, so members and widgets are left alone
    // while the file is read.
    loader_.start([load](const std::atomic<bool>&) {
        const std::string file = QFile::encodeName(load->path).toStdString();
        thermoreg::RecordResult read = thermoreg::ReadRecordFile(file, load->columns);
        if (const auto* error = std::get_if<thermoreg::RecordError>(&read)) {
            load->error = QString::fromStdString(
                thermoreg::RecordErrorMessage(*error, thermoreg::RecordLanguage::Russian, Shown(error->field)));
            // record stays null, which loadFinished takes as a refusal.
            return;
        }
        auto record = std::make_shared<MeasuredRecord>(std::move(std::get<MeasuredRecord>(read)));
        // With a header its length is the column count. Without one the file's beginning is read
        // once more to count the fields.
        load->columnCount = record->header.empty() ? FieldsOfFirstLine(file, record->separator) : record->header.size();
        load->response = ResponseCurve(*record);
        if (load->response) {
            load->responseName = QStringLiteral("Собственный отклик записи (объект)");
            load->responseNote = QStringLiteral("Собственный отклик записи (один скачок от покоя до установившегося "
                                                "значения) показан рядом с моделью.");
        } else {
            // Several steps, or one not from rest: the response estimated
            // without a model, shown where it is credible.
            const FirResponse fir = RecordFirResponse(*record);
            // An estimate judged anything but credible is not drawn; the note for the panel then
            // gives the reason.
            if (fir.verdict == FirVerdict::Credible && !fir.step.empty()) {
                load->response = FirCurve(*record, fir);
                load->responseName = QStringLiteral("Отклик записи, оценка КИХ (объект)");
                const std::string separator = UserDecimalSeparator();
                // ParameterLine begins with "S = ", and mid(4) cuts exactly these four characters,
                // so the sentence goes on with the bare value and its half-width.
                load->responseNote =
                    QStringLiteral("Отклик записи оценён без модели (КИХ, ") + QString::number(fir.Lags()) +
                    QStringLiteral(" отсчётов) и показан рядом с моделью; его переходная функция в конце ") +
                    ParameterLine(QStringLiteral("S"), fir.step.back(), fir.halfWidth.back(), {}, separator)
                        .mid(4) +
                    u'.';
            } else {
                load->responseNote = QStringLiteral("Собственного отклика нет (") +
                                     QString::fromStdString(FirVerdictMessage(fir.verdict, fir.Lags(), true)) +
                                     QStringLiteral("): только модель.");
            }
        }
        // Handed over only at the end of a successful read, with response and notes already in
        // place.
        load->record = std::move(record);
    }, [this] { loadFinished(); });
    // Called once the worker has been started, so the controls are off while the file is read.
    setBusy(true);
}

bool MeasurementWindow::isLoading() const { return loader_.isRunning(); }
bool MeasurementWindow::isFitting() const { return fitter_.isRunning(); }

void MeasurementWindow::loadFinished() {
    // Moving empties load_ at once, so a handler that opens another file finds it free. It is null
    // if the window was closed meanwhile, and then nothing is shown.
    const std::shared_ptr<Load> load = std::move(load_);
    if (!load) return;
    if (!load->record) {
        // A refused file leaves record, fit and part as they were. The controls come back before
        // the message, which may hold this function until the user answers.
        setBusy(false);
        statusLabel_->clear();
        const QString message = QFileInfo(load->path).fileName() + QStringLiteral(": ") + load->error;
        // A window not yet shown cannot carry the box, so the parent does, and showMessage chooses
        // its title from that.
        showMessage(isVisible() ? this : parentWidget(), message);
        // The columns shown are those of the record still shown.
        filling_ = true;
        for (auto [box, column] : {std::pair{timeBox_, &columns_.time}, std::pair{inputBox_, &columns_.input},
                                   std::pair{outputBox_, &columns_.output}})
            box->setCurrentIndex(int(IndexOf(*column, record_.get())) - 1);
        filling_ = false;
        emit openRefused(message);
        return;
    }
    // From here on the file is accepted, and path, columns and record change together.
    path_ = load->path;
    columns_ = load->columns;
    record_ = load->record;
    // A list of a few hundred columns is already more than a person reads.
    columnCount_ = std::clamp<std::size_t>(load->columnCount, 3, kMaxListedColumns);
    setWindowTitle(QStringLiteral("Данные измерений — ") + QFileInfo(path_).fileName());
    fileLabel_->setText(QStringLiteral("Файл: ") + QFileInfo(path_).fileName() + QStringLiteral(", отсчётов: ") +
                        QString::number(record_->Size()) + QStringLiteral(". ") + load->responseNote);
    // Clearing and refilling a list changes its current index. Without the flag columnChosen would
    // take that for a choice and open the file again.
    filling_ = true;
    for (auto [box, column] : {std::pair{timeBox_, &columns_.time}, std::pair{inputBox_, &columns_.input},
                               std::pair{outputBox_, &columns_.output}}) {
        box->clear();
        for (std::size_t i = 0; i < columnCount_; ++i) box->addItem(ColumnCaption(*record_, i));
        box->setCurrentIndex(int(std::min(IndexOf(*column, record_.get()), columnCount_)) - 1);
    }
    filling_ = false;
    // Everything derived from the old record goes before showPart and showFit, which draw from
    // these members.
    fit_.reset();
    model_.reset();
    figures_.reset();
    modelValues_.reset();
    part_ = {};
    // showRecord removes the response curve, and showResponse compares lengths with the record in
    // force, so this order is needed.
    charts_->showRecord(record_);
    response_ = load->response;
    charts_->showResponse(response_, load->responseName);
    showPart();
    showFit();
    statusLabel_->setText(QStringLiteral("Выберите участок и модель, затем «Оценить»."));
    setBusy(false);
    // Emitted last, with the controls enabled, so a receiver may call setPart or fit right away.
    emit recordOpened();
}

// Another column means reading the file again, which drops part and fit once it succeeds. columns_
// is left alone here: a refused choice can then be undone by loadFinished, which sets the lists
// back from it.
void MeasurementWindow::columnChosen() {
    if (filling_ || !record_) return;
    thermoreg::RecordColumns columns;
    // The lists count from 0 and the reader from 1, so the first entry becomes "1".
    columns.time = std::to_string(timeBox_->currentIndex() + 1);
    columns.input = std::to_string(inputBox_->currentIndex() + 1);
    columns.output = std::to_string(outputBox_->currentIndex() + 1);
    if (columns.time == columns_.time && columns.input == columns_.input && columns.output == columns_.output) return;
    openFile(path_, columns);
}

void MeasurementWindow::setPart(double from, double to) {
    if (!record_) return;
    // A drag from right to left arrives with the larger time first.
    if (from > to) std::swap(from, to);
    const std::string separator = thermoreg::UserDecimalSeparator();
    const double span = record_->time.back() - record_->time.front();
    // The part is what its fields show.
    from = std::max(from, record_->time.front());
    to = std::min(to, record_->time.back());
    // Each limit is rounded by writing it as text and reading it back: in a 500 s record 123.4567
    // becomes "123,5" and then 123.5. partEdited thus reads the same number from the field and
    // sees no change.
    const auto shown = [&](double t) {
        return thermoreg::ReadDecimal("с", thermoreg::PartTimeText(t, span, separator).toStdString(), separator);
    };
    part_.from = shown(from);
    part_.to = shown(to);
    showPart();
}

void MeasurementWindow::wholeRecord() {
    // Two empty limits stand for the whole record; showPart then fills the fields with its first
    // and last time and removes the shading.
    part_ = {};
    showPart();
}

void MeasurementWindow::partEdited() {
    if (!record_ || filling_) return;
    const std::string separator = thermoreg::UserDecimalSeparator();
    try {
        const auto read = [&](QLineEdit* edit, const char* field) -> std::optional<double> {
            // An emptied field means no limit on that side and is not an error.
            if (edit->text().trimmed().isEmpty()) return std::nullopt;
            return thermoreg::ReadDecimal(field, edit->text().toStdString(), separator);
        };
        const std::optional<double> from = read(fromEdit_, "с"), to = read(toEdit_, "по");
        // Equal limits are refused as well as reversed ones.
        if (from && to && !(*from < *to)) throw FieldError("с", "Начало участка «с» должно быть меньше конца «по»");
        if ((from && *from > record_->time.back()) || (to && *to < record_->time.front()))
            throw FieldError("с", "Участок лежит вне записи");
        if (from == part_.from && to == part_.to) return;
        part_.from = from;
        part_.to = to;
        showPart();
    } catch (const FieldError& e) {
        // The valid text is put back before the box opens. The box takes the focus, which can
        // signal editingFinished again, and the wrong text would then be refused a second time.
        showPart();  // the fields show the part in force again
        showMessage(this, QString::fromStdString(e.what()));
    }
}

void MeasurementWindow::showPart() {
    const std::string separator = thermoreg::UserDecimalSeparator();
    filling_ = true;
    if (record_) {
        const double span = record_->time.back() - record_->time.front();
        fromEdit_->setText(thermoreg::PartTimeText(part_.from.value_or(record_->time.front()), span, separator));
        toEdit_->setText(thermoreg::PartTimeText(part_.to.value_or(record_->time.back()), span, separator));
    } else {
        fromEdit_->clear();
        toEdit_->clear();
    }
    filling_ = false;
    // A limit can be set only while a record is there, since setPart and partEdited return without
    // one, so record_ is not null here. A missing limit is drawn at the record's own end.
    if (part_.from || part_.to)
        charts_->setSpan(std::pair{part_.from.value_or(record_->time.front()), part_.to.value_or(record_->time.back())});
    else
        charts_->setSpan(std::nullopt);
}

void MeasurementWindow::fit() {
    if (!record_ || isFitting() || isLoading()) return;
    // The job takes copies of what the fit needs, so the worker reads neither widgets nor members,
    // and the record lives on through its shared pointer.
    auto fitting = std::make_shared<Fit>();
    fitting->record = record_;
    fitting->kindIndex = modelBox_->currentIndex();
    fitting->part = part_;
    fitting_ = fitting;
    statusLabel_->setText(QStringLiteral("Идёт оценка…"));
    fitter_.start([fitting](const std::atomic<bool>& stop) {
        try {
            // Index 3 would be ModelKind's fourth value if the automatic choice were cast like the
            // others; it is tested first and goes to IdentifyBest instead.
            fitting->result = fitting->kindIndex == kAutoModelIndex
                                  ? thermoreg::IdentifyBest(*fitting->record, fitting->part, &stop)
                                  : thermoreg::Identify(*fitting->record, ModelKind(fitting->kindIndex), fitting->part,
                                                        &stop);
        } catch (const IdentificationError& e) {
            // A stop arrives as an exception like other failures. This flag lets fitEnded report
            // it quietly, without a message box.
            fitting->stopped = e.Code() == thermoreg::IdentificationErrorCode::Stopped;
            fitting->error = QString::fromStdString(e.Message(thermoreg::RecordLanguage::Russian));
        } catch (const std::exception& e) {
            fitting->error = QString::fromStdString(e.what());
        }
    }, [this] { fitEnded(); });
    // Must follow start(): setBusy enables the stop button only if isFitting() already holds.
    setBusy(true);
}

// Only asks for the stop. The job still ends through fitEnded, and if the fit completes before
// noticing the request, its result is shown as usual.
void MeasurementWindow::stopFit() { fitter_.requestStop(); }

void MeasurementWindow::fitEnded() {
    // closeEvent resets fitting_, so the end of a fit cut off by closing finds nothing here and
    // returns.
    const std::shared_ptr<Fit> done = std::move(fitting_);
    if (!done) return;
    // Without a result fit_, model_ and figures_ are not touched, and the previous fit stays on
    // the charts and in the fields.
    if (!done->result) {
        setBusy(false);
        statusLabel_->setText(done->stopped ? QStringLiteral("Оценка остановлена; прежний результат сохранён.")
                                            : QStringLiteral("Оценка не удалась: ") + done->error);
        if (!done->stopped) showMessage(this, QStringLiteral("Оценка не удалась: ") + done->error);
        emit fitFinished();
        return;
    }
    fit_ = std::move(done->result);
    // Kind and part come from the job and not from the controls, so they describe what was really
    // fitted.
    fitByAic_ = done->kindIndex == kAutoModelIndex;
    fittedPart_ = done->part;
    // model_ and figures_ start as copies of the fit. Hand edits change these copies, and
    // comparing them with fit_ shows later whether anything was edited.
    model_ = fit_->identified.model;
    figures_ = fit_->figures;
    statusLabel_->setText(QStringLiteral("Оценка готова."));
    showFit();
    // Comes after showFit, which creates the parameter fields this call then enables, and after
    // fit_ and model_ are set, on which the CSV and regulator buttons depend.
    setBusy(false);
    emit fitFinished();
}

void MeasurementWindow::showFit() {
    // The parameter fields for this kind.
    while (QLayoutItem* item = parameterGrid_->takeAt(0)) {
        // A layout item does not own its widget, so both are deleted; otherwise the old fields
        // would stay on the panel.
        delete item->widget();
        delete item;
    }
    // The pointers in this list refer to the fields just deleted.
    parameterEdits_.clear();
    if (!fit_ || !model_) {
        summaryLabel_->setText(QStringLiteral("Оценки ещё нет."));
        warningLabel_->hide();
        charts_->clearModel();
        return;
    }
    const std::string separator = thermoreg::UserDecimalSeparator();
    // Names, units and intervals come from the fit, the numbers from the model in force, which may
    // hold edits.
    thermoreg::IdentifiedModel shown = fit_->identified;
    shown.model = *model_;
    int row = 0;
    for (const thermoreg::ModelParameter& p : thermoreg::ModelParameters(shown)) {
        // About 6 digits shown, the whole value held: an untouched field
        // leaves its parameter as fitted.
        auto* edit = new QLineEdit;
        thermoreg::ShowValue(edit, p.value, separator);
        edit->setObjectName(QStringLiteral("Parameter_") + QString::fromStdString(p.key));
        connect(edit, &QLineEdit::editingFinished, this, [this] { parameterEdited(); });
        parameterGrid_->addWidget(new QLabel(p.name + (p.unit.isEmpty() ? QString() : QStringLiteral(", ") + p.unit)),
                                  row, 0);
        parameterGrid_->addWidget(edit, row, 1);
        // The position in this list is the parameter's index in ModelParameters; parameterEdited
        // depends on it.
        parameterEdits_.push_back(edit);
        ++row;
    }
    summaryLabel_->setText(summaryText());
    const QString warning = warningText();
    warningLabel_->setText(warning);
    warningLabel_->setVisible(!warning.isEmpty());
    showModelCurve();
}

QString MeasurementWindow::summaryText() const {
    if (!fit_) return QStringLiteral("Оценки ещё нет.");
    const std::string separator = thermoreg::UserDecimalSeparator();
    QString text = thermoreg::FitSummary(*fit_, fitByAic_, separator);
    // The summary above always gives the fitted values. This line is added as soon as one
    // parameter differs, by exact comparison; untouched fields hold the whole number and so do not
    // count as edited.
    if (model_ && figures_ &&
        (model_->gain != fit_->identified.model.gain || model_->tau1 != fit_->identified.model.tau1 ||
         model_->tau2 != fit_->identified.model.tau2 || model_->delay != fit_->identified.model.delay ||
         model_->u0 != fit_->identified.model.u0 || model_->y0 != fit_->identified.model.y0)) {
        text += QStringLiteral("\n\nС изменёнными параметрами: RMSE = ") +
                thermoreg::FixedText(figures_->rmse, 4, separator) + QStringLiteral(", соответствие = ") +
                (figures_->fit ? thermoreg::FixedText(*figures_->fit, 1, separator) + QStringLiteral(" %")
                               : QStringLiteral("—"));
    }
    return text;
}

QString MeasurementWindow::warningText() const {
    // An empty text hides the warning label. The test uses figures_, so an edit by hand can bring
    // the warning up or remove it.
    if (!figures_ || figures_->residualsWhite) return {};
    return QStringLiteral("Остатки не белые: ") + QString::fromUtf8(thermoreg::kResidualsNotWhiteRu.data(),
                                                                     qsizetype(thermoreg::kResidualsNotWhiteRu.size())) +
           QStringLiteral(".");
}

void MeasurementWindow::parameterEdited() {
    if (!fit_ || !model_ || filling_) return;
    const std::string separator = thermoreg::UserDecimalSeparator();
    thermoreg::IdentifiedModel shown = fit_->identified;
    shown.model = *model_;
    const std::vector<thermoreg::ModelParameter> parameters = thermoreg::ModelParameters(shown);
    // Values gather in a copy, so a field refused halfway leaves model_ as it was. Members without
    // a field, such as tau2 of a first-order model, keep their values.
    ZohModel<double> edited = *model_;
    try {
        // All fields are read, whichever was edited; an untouched one gives its held value and
        // changes nothing.
        for (std::size_t i = 0; i < parameters.size() && i < parameterEdits_.size(); ++i) {
            const thermoreg::ModelParameter& p = parameters[i];
            const std::optional<double> held = thermoreg::HeldValue(parameterEdits_[i]);
            const double v = held ? *held
                                  : thermoreg::ReadDecimal(p.name.toStdString(),
                                                           parameterEdits_[i]->text().toStdString(), separator);
            if (p.key == "gain") edited.gain = v;
            if (p.key == "time_constant" || p.key == "time_constant_1") edited.tau1 = v;
            if (p.key == "time_constant_2") edited.tau2 = v;
            if (p.key == "delay") edited.delay = v;
            if (p.key == "u0") edited.u0 = v;
            if (p.key == "y0") edited.y0 = v;
            // The unit "с" picks out the times. A delay may be 0, a time constant may not, and the
            // negated tests refuse NaN too. The integrating model's gain has the unit "1/с" and
            // passes unchecked.
            if (p.unit == QStringLiteral("с") && (p.key == "delay" ? !(v >= 0) : !(v > 0)))
                throw FieldError(p.name.toStdString(),
                                 p.key == "delay" ? "Запаздывание не может быть отрицательным"
                                                  : "Постоянная времени должна быть больше нуля");
        }
    } catch (const FieldError& e) {
        showFit();  // the fields show the model in force again
        showMessage(this, QString::fromStdString(e.what()));
        return;
    }
    // Leaving a field without a change ends here and spares the simulations below.
    if (edited.gain == model_->gain && edited.tau1 == model_->tau1 && edited.tau2 == model_->tau2 &&
        edited.delay == model_->delay && edited.u0 == model_->u0 && edited.y0 == model_->y0)
        return;
    model_ = edited;
    // The figures cover the part that was fitted, even if another has been selected since, so they
    // can be compared with the fit's own.
    figures_ = thermoreg::FiguresOf(edited, *record_, fittedPart_);
    summaryLabel_->setText(summaryText());
    const QString warning = warningText();
    warningLabel_->setText(warning);
    warningLabel_->setVisible(!warning.isEmpty());
    showModelCurve();
}

void MeasurementWindow::showModelCurve() {
    if (!model_ || !record_) {
        charts_->clearModel();
        return;
    }
    // The model is computed for the whole record, since showModel draws nothing when the lengths
    // differ; the limits below narrow only the residuals.
    modelValues_ = std::make_shared<const std::vector<double>>(thermoreg::ModelOutput(*model_, *record_));
    const std::vector<double>& t = record_->time;
    std::size_t first = 0, last = t.size();
    // Samples on the limits are included: with times 0 to 4 in whole seconds and a part from 1 to
    // 3, first is 1 and last is 4. An empty part is left for showModel to handle.
    if (fittedPart_.from) first = std::size_t(std::lower_bound(t.begin(), t.end(), *fittedPart_.from) - t.begin());
    if (fittedPart_.to) last = std::size_t(std::upper_bound(t.begin(), t.end(), *fittedPart_.to) - t.begin());
    charts_->showModel(modelValues_, first, last,
                       QStringLiteral("Модель ") + thermoreg::ModelKindCaption(model_->kind) + QStringLiteral(" (модель)"));
}

// Sets all controls from the present state, so it has to be called again after each change of
// record_, fit_, model_ or a worker's state.
void MeasurementWindow::setBusy(bool busy) {
    const bool haveRecord = record_ != nullptr;
    for (QWidget* w : std::initializer_list<QWidget*>{timeBox_, inputBox_, outputBox_, fromEdit_, toEdit_,
                                                       wholeButton_, modelBox_, fitButton_})
        w->setEnabled(!busy && haveRecord);
    for (QLineEdit* edit : parameterEdits_) edit->setEnabled(!busy);
    csvButton_->setEnabled(!busy && fit_.has_value());
    pngButton_->setEnabled(!busy && haveRecord);
    regulatorButton_->setEnabled(!busy && model_.has_value());
    // Reading a file also counts as busy, but this button stops fits and stays off then.
    stopButton_->setEnabled(busy && isFitting());
    // A busy indicator: the fit's iterations cannot be counted ahead.
    progress_->setRange(0, busy ? 0 : 1);
    // When idle the bar is full with a record and empty without one.
    progress_->setValue(busy ? 0 : (haveRecord ? 1 : 0));
}

RegulatorWindow* MeasurementWindow::openRegulatorWindow() {
    if (!record_ || !model_) return nullptr;
    // The model in force is used, with any edits, so the regulator can be designed for parameters
    // set by hand.
    const MeasuredPlant made = PlantOfRecord(*record_, *model_, QFileInfo(path_).fileName());
    if (!made.plant) {
        showMessage(this, made.refusal);
        return nullptr;
    }
    auto* window = new RegulatorWindow(made.plant, this);
    // The new window has this one as parent and is deleted with it; the flag makes it a window of
    // its own and not a widget inside this one.
    window->setWindowFlag(Qt::Window);
    // Closing deletes the window, so the pointer returned below must not be kept beyond that.
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Laid out for a large screen; on a laptop its fields scroll.
    if (const QScreen* screen = this->screen()) {
        const QRect available = screen->availableGeometry();
        window->resize(window->size().boundedTo(available.size() - QSize(16, 39)).expandedTo(window->minimumSizeHint()));
        window->move(available.topLeft());
    }
    window->show();
    return window;
}

QImage MeasurementWindow::renderCharts(qreal scale) const { return charts_->render(scale); }

bool MeasurementWindow::saveCsv() {
    if (!fit_) return false;
    // oven.csv suggests "oven-модель.csv"; completeBaseName drops just the last suffix, so
    // oven.test.csv keeps "oven.test".
    const QString name = QFileInfo(path_).completeBaseName() + QStringLiteral("-модель.csv");
    const QString path = SaveDialog().ask(this, QStringLiteral("Сохранить результат в CSV"), name,
                                          QStringLiteral("CSV (*.csv);;Все файлы (*)"));
    // An empty path means the user cancelled, and the result is false without a message.
    return !path.isEmpty() && saveCsvTo(path);
}

bool MeasurementWindow::saveCsvTo(const QString& path) {
    if (!fit_ || !model_) return false;
    // Changes are made in a copy, so saving does not alter the fit shown in the window.
    Identification shown = *fit_;
    if (figures_) shown.figures = *figures_;
    // Edited parameters have no interval of their own.
    if (!(shown.identified.model.gain == model_->gain && shown.identified.model.tau1 == model_->tau1 &&
          shown.identified.model.tau2 == model_->tau2 && shown.identified.model.delay == model_->delay &&
          shown.identified.model.u0 == model_->u0 && shown.identified.model.y0 == model_->y0)) {
        // The six empty values stand for the intervals, so the half-width column stays blank for
        // an edited model, even for parameters left as fitted.
        shown.identified = thermoreg::IdentifiedModel{*model_, {}, {}, {}, {}, {}, {}};
        shown.figures.aic = figures_ ? figures_->aic : shown.figures.aic;
    }
    // fittedPart_ goes into the file, not the part now selected, because the figures belong to the
    // former.
    const std::string csv = thermoreg::FitCsv(shown, QFileInfo(path_).fileName().toStdString(), fittedPart_);
    const std::optional<QString> failure = thermoreg::SaveFile(path, QByteArray::fromStdString(csv));
    return SavePathDialog::finish(path, failure, [this](const QString& message) { showMessage(this, message); });
}

bool MeasurementWindow::savePng() {
    if (!record_) return false;
    const QString name = QFileInfo(path_).completeBaseName() + QStringLiteral(".png");
    const QString path = SaveDialog().ask(this, QStringLiteral("Сохранить графики в PNG"), name,
                                          QStringLiteral("PNG (*.png);;Все файлы (*)"));
    return !path.isEmpty() && savePngTo(path);
}

bool MeasurementWindow::savePngTo(const QString& path) {
    // The picture holds the three stacked charts without the panel, drawn at scale 2.
    const std::optional<QString> failure = thermoreg::SavePng(path, renderCharts(2));
    return SavePathDialog::finish(path, failure, [this](const QString& message) { showMessage(this, message); });
}

void MeasurementWindow::closeEvent(QCloseEvent* event) {
    // The fit ends at once: its solver takes the stop between iterations.
    fitter_.stop();
    loader_.stop();
    // Once both workers have stopped, the jobs are dropped. An end reported later finds a null
    // pointer in loadFinished or fitEnded and changes nothing.
    fitting_.reset();
    load_.reset();
    // The window may be shown again after closing, so its controls are brought back from the busy
    // state.
    setBusy(false);
    QWidget::closeEvent(event);
}

}  // namespace thermoreg
