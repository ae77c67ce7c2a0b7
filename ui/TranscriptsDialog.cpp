#include "ui/TranscriptsDialog.h"

#include "ui/CaptionWindow.h"
#include "ui/Guarded.h"

#include <QPushButton>

#include "platform/Names.h"
#include "platform/Settings.h"
#include "ui/LanguageChips.h"

#include "log/Log.h"
#include "platform/Platform.h"
#include "records/Export.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QSpinBox>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <stdexcept>

namespace lumora {

namespace {

// One line of the list: when, how long, which languages, how many sentences, and a rehearsal's file.
QString summaryOf(const SessionRecord& record, qsizetype sentences)
{
    const qint64 minutes = (record.endedMs - record.startedMs) / 60'000;
    QStringList languages;
    for (const QString& language : record.languages)
        languages << LanguageChips::shownName(language);
    QString line = QDateTime::fromMSecsSinceEpoch(record.startedMs).toString(QStringLiteral("yyyy-MM-dd HH:mm")) +
                   QStringLiteral(" · ") + QString::number(minutes) + QStringLiteral(" min · ") +
                   languages.join(QStringLiteral(", ")) + QStringLiteral(" · ") + QString::number(sentences) +
                   Texts::tr(" frases");
    if (record.rehearsal)
        line += QStringLiteral(" · ") + Texts::tr("ensayo: ") + record.file;
    return line;
}

// A record's line before it is read: its start, from its name.
QString startOf(const QString& path)
{
    const QDateTime start =
        QDateTime::fromString(QFileInfo(path).completeBaseName().left(19), QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    return start.isValid() ? start.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QFileInfo(path).fileName();
}

// What reading a record for the list found so far.
struct Skimmed {
    SessionRecord run;
    qsizetype sentences = 0;
    int percent = 0;
    bool whole = false; // read to its end
    QString problem;    // why it could not be read
};

// Runs f on the window's thread, unless what it is for has gone; from any thread.
template <class W, class F> void onWindowThread(const QPointer<W>& widget, F f)
{
    QMetaObject::invokeMethod(qApp, [widget, f = std::move(f)] {
        if (widget)
            f(*widget);
    });
}

// What an export did, in the interface language.
QString exportMessage(const transcripts::Exported& done)
{
    using Outcome = transcripts::Exported::Outcome;
    switch (done.outcome) {
    case Outcome::Done:
        return Texts::tr("Exportado en ") + done.folder +
               (done.droppedLanguages > 0
                    ? QStringLiteral(". ") +
                          Texts::tr("El registro nombra más idiomas de los que tiene un servicio; se "
                                    "exportaron los primeros ") +
                          QString::number(SessionRecord::mostLanguages) + QStringLiteral(" (") +
                          QString::number(done.droppedLanguages) + Texts::tr(" quedaron fuera).")
                    : QString());
    case Outcome::Unreadable:
        return Texts::tr("No se pudo leer el registro de la sesión") + QStringLiteral(": ") + done.detail;
    case Outcome::Unwritable:
        return Texts::tr("No se pudo escribir la exportación") + QStringLiteral(": ") + done.detail;
    case Outcome::Stopped:
        break;
    }
    return {};
}

} // namespace

QString CaptionWindow::recordsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/sesiones");
}

TranscriptsDialog::TranscriptsDialog(QSettings& store, RecordJobs& recordJobs, QWidget* parent)
    : QDialog(parent), settings(store), jobs(recordJobs), list(new QListWidget), order(new QComboBox),
      exportBtn(newButton(Texts::tr("Exportar texto y subtítulos"))), progress(new QProgressBar),
      result(CaptionWindow::plainLabel())
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("transcriptsDialog"));
    setWindowTitle(Texts::tr("Transcripciones"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Texts::tr("Servicios guardados (el más reciente arriba):")));
    buildList();
    layout->addWidget(list, 1);
    buildExport(layout);
    buildKeeping(layout);
    layout->addWidget(new QLabel(Texts::tr("Carpeta: ") + CaptionWindow::recordsFolder()));
    resize(720, 420);
}

TranscriptsDialog::~TranscriptsDialog()
{
    // Closing the window stops the listing and an export, and leaves no file half written.
    *listing = true;
    if (exporting)
        *exporting = true;
}

void TranscriptsDialog::buildList()
{
    list->setObjectName(QStringLiteral("sessions"));
    // Listed at once by their start; what each holds comes as the records threads read them.
    const QStringList paths = SessionRecord::inFolder(CaptionWindow::recordsFolder());
    for (const QString& path : paths) {
        auto* item = new QListWidgetItem(startOf(path) + QStringLiteral(" · ") + Texts::tr("leyendo…"));
        item->setData(Qt::UserRole, path);
        list->addItem(item);
    }
    list->setCurrentRow(0);
    const auto show = [](QListWidget& shown, int row, const Skimmed& skimmed) {
        QListWidgetItem* item = shown.item(row);
        if (!item)
            return;
        const QString path = item->data(Qt::UserRole).toString();
        item->setText(!skimmed.problem.isEmpty() ? startOf(path) + QStringLiteral(" · ") +
                                                       Texts::tr("No se pudo leer el registro de la sesión") +
                                                       QStringLiteral(": ") + skimmed.problem
                      : skimmed.whole ? summaryOf(skimmed.run, skimmed.sentences)
                                      : startOf(path) + QStringLiteral(" · ") + Texts::tr("leyendo…") +
                                            QLatin1Char(' ') + QString::number(skimmed.percent) + QStringLiteral(" %"));
    };
    listing = jobs.start([paths, shown = QPointer<QListWidget>(list), show](const RecordJobs::Stopped& stopped) {
        for (int row = 0; row < paths.size() && !stopped(); ++row) {
            Skimmed skimmed;
            RecordReader reader;
            if (reader.open(paths.at(row), &skimmed.problem)) {
                SessionRecord::Sentence sentence;
                while (!stopped() && reader.next(&sentence))
                    if (const int percent = int(reader.done() * 100); percent >= skimmed.percent + 5) {
                        skimmed.percent = percent;
                        onWindowThread(shown, [show, row, skimmed](QListWidget& l) { show(l, row, skimmed); });
                    }
                skimmed.run = reader.record();
                skimmed.sentences = reader.sentencesRead();
                skimmed.whole = !stopped();
            }
            onWindowThread(shown, [show, row, skimmed](QListWidget& l) { show(l, row, skimmed); });
        }
    });
}

void TranscriptsDialog::buildExport(QVBoxLayout* layout)
{
    auto* exportRow = new QHBoxLayout;
    order->setObjectName(QStringLiteral("textLayout"));
    order->addItem(Texts::tr("Texto frase por frase, todos los idiomas"), int(transcripts::Layout::SentenceBySentence));
    order->addItem(Texts::tr("Texto un idioma tras otro"), int(transcripts::Layout::OneLanguageAfterAnother));
    order->setCurrentIndex(readSetting(settings, Setting::TranscriptLayout).toInt() == 1 ? 1 : 0);
    exportBtn->setObjectName(QStringLiteral("export"));
    exportBtn->setToolTip(
        Texts::tr("Escribe el texto y un archivo SRT y WebVTT por idioma en una carpeta junto al registro."));
    QPushButton* folderBtn = newButton(Texts::tr("Abrir carpeta"));
    exportRow->addWidget(order, 1);
    exportRow->addWidget(exportBtn);
    exportRow->addWidget(folderBtn);
    layout->addLayout(exportRow);
    progress->setObjectName(QStringLiteral("exportProgress"));
    progress->setRange(0, 100);
    progress->hide();
    layout->addWidget(progress);
    result->setObjectName(QStringLiteral("exportResult"));
    result->setWordWrap(true);
    layout->addWidget(result);
    QObject::connect(order, &QComboBox::currentIndexChanged, this,
                     [this](int index) { settings.setValue(keys::transcriptLayout, index); });
    onClick(
        exportBtn, this, [this](const QString& message) { result->setText(message); }, [this] { exportChosen(); });
    QObject::connect(folderBtn, &QPushButton::clicked, this, [] {
        QDir().mkpath(CaptionWindow::recordsFolder());
        platform::openFolder(CaptionWindow::recordsFolder());
    });
}

void TranscriptsDialog::buildKeeping(QVBoxLayout* layout)
{
    auto* keepRow = new QHBoxLayout;
    auto* keep = new QCheckBox(Texts::tr("Guardar un registro de cada servicio"));
    keep->setObjectName(QStringLiteral("keepRecords"));
    keep->setChecked(readSetting(settings, Setting::KeepRecords).toBool());
    auto* days = new QSpinBox;
    days->setObjectName(QStringLiteral("forgetDays"));
    days->setRange(0, 3650);
    days->setSpecialValueText(Texts::tr("nunca"));
    days->setSuffix(Texts::tr(" días"));
    days->setValue(readSetting(settings, Setting::ForgetRecordsDays).toInt());
    keepRow->addWidget(keep);
    keepRow->addStretch();
    keepRow->addWidget(new QLabel(Texts::tr("Borrar los de más de")));
    keepRow->addWidget(days);
    layout->addLayout(keepRow);
    QObject::connect(keep, &QCheckBox::toggled, this, [this](bool on) { settings.setValue(keys::keepRecords, on); });
    QObject::connect(days, &QSpinBox::valueChanged, this,
                     [this](int value) { settings.setValue(keys::forgetRecordsDays, value); });
}

void TranscriptsDialog::exportChosen()
{
    if (!list->currentItem())
        throw std::runtime_error(QT_TRANSLATE_NOOP("Lumora", "Elige un servicio de la lista"));
    const QString path = list->currentItem()->data(Qt::UserRole).toString();
    const auto textLayout = transcripts::Layout(order->currentData().toInt());
    exportBtn->setEnabled(false);
    progress->setValue(0);
    progress->show();
    result->setText(Texts::tr("Exportando…"));
    // An export runs on a records thread with its progress shown; the dialog's children live as long as it does.
    const auto finished = [this](const transcripts::Exported& done) {
        progress->hide();
        exportBtn->setEnabled(true);
        result->setText(exportMessage(done));
        logLine(QStringLiteral("UI: ") + result->text());
    };
    // The reading speed of the subtitles, as the church set it (a number of characters a second).
    transcripts::CueTiming timing;
    timing.charactersPerSecond = qBound(0.0, readSetting(settings, Setting::SubtitleCps).toDouble(), 60.0);
    exporting = jobs.start([path, textLayout, timing, shown = QPointer<TranscriptsDialog>(this),
                            finished](const RecordJobs::Stopped& stopped) {
        int told = 0;
        const transcripts::Exported done = transcripts::exportRecord(
            path, textLayout,
            [&](double part) {
                if (const int percent = int(part * 100); percent > told) {
                    told = percent;
                    onWindowThread(shown, [percent](TranscriptsDialog& d) { d.progress->setValue(percent); });
                }
                return !stopped();
            },
            timing);
        if (done.outcome != transcripts::Exported::Outcome::Stopped)
            onWindowThread(shown, [finished, done](TranscriptsDialog&) { finished(done); });
    });
}

void CaptionWindow::transcriptsDialog()
{
    (new TranscriptsDialog(settings, recordJobs, this))->show();
}

} // namespace lumora
