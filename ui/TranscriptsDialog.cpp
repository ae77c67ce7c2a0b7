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
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QScopedValueRollback>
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
    // The start takes 19 characters: ten for the date, the underscore and eight for the time.
    // Whatever follows in the name is ignored.
    const QDateTime start =
        QDateTime::fromString(QFileInfo(path).completeBaseName().left(19), QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    // A file named in another way is still listed, under its full file name.
    return start.isValid() ? start.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QFileInfo(path).fileName();
}

// Runs f on the window's thread, unless what it is for has gone; from any thread.
template <class W, class F> void onWindowThread(const QPointer<W>& widget, F f)
{
    // Posted to the application object, which is still there when the widget is not. The pointer
    // is tested inside the posted call, on the thread that also destroys widgets, so the widget
    // cannot go between the test and f. A records thread must not use the widget itself.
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

// The export's files copied into a folder of the same name inside destination (a USB stick), replacing an
// earlier copy; on the records thread, since a stick can be slow. What was copied is where the export is.
transcripts::Exported copiedTo(transcripts::Exported done, const QString& destination)
{
    const QString folder = QDir(destination).absoluteFilePath(QFileInfo(done.folder).fileName());
    const auto unwritable = [&](const QString& why) {
        done.outcome = transcripts::Exported::Outcome::Unwritable;
        done.detail = folder + QStringLiteral(": ") + why;
        return done;
    };
    if (!QDir().mkpath(folder))
        return unwritable(QStringLiteral("cannot make the folder"));
    for (const QString& name : std::as_const(done.files)) {
        const QString target = folder + QLatin1Char('/') + name;
        QFile::remove(target);
        QFile source(done.folder + QLatin1Char('/') + name);
        if (!source.copy(target))
            return unwritable(source.errorString());
    }
    done.folder = folder;
    return done;
}

} // namespace

// What reading a record for the list found so far.
struct TranscriptsDialog::Skimmed {
    // The records thread fills one of these for each record and posts copies to the window, so the
    // two threads share no object. A problem outranks the rest; without one, whole decides between
    // the summary and the percentage.
    SessionRecord run;
    qsizetype sentences = 0;
    // The percentage last told to the window, not the exact one.
    int percent = 0;
    bool whole = false; // read to its end
    QString problem;    // why it could not be read
};

QString CaptionWindow::recordsFolder()
{
    // Only names the folder, without creating it; the folder button makes it before opening it.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/sesiones");
}

TranscriptsDialog::TranscriptsDialog(QSettings& store, RecordJobs& recordJobs, QWidget* parent)
    : QDialog(parent), settings(store), jobs(recordJobs), list(new QListWidget), order(new QComboBox),
      exportBtn(newButton(Texts::tr("Exportar texto y subtítulos"))), saveBtn(newButton(Texts::tr("Guardar en…"))),
      progress(new QProgressBar), result(CaptionWindow::plainLabel())
{
    setAttribute(Qt::WA_DeleteOnClose);
    askForFolder = [this] {
        return QFileDialog::getExistingDirectory(this, Texts::tr("Guardar la exportación en"),
                                                 QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
    };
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
    // The newest is chosen until reading shows it empty (a run started by mistake): then the next one.
    list->setCurrentRow(0);
    QObject::connect(list, &QListWidget::currentRowChanged, this, [this] { operatorChose = !choosing; });
    listing = jobs.start([paths, shown = QPointer<TranscriptsDialog>(this)](const RecordJobs::Stopped& stopped) {
        for (int row = 0; row < paths.size() && !stopped(); ++row) {
            Skimmed skimmed;
            RecordReader reader;
            if (reader.open(paths.at(row), &skimmed.problem)) {
                SessionRecord::Sentence sentence;
                while (!stopped() && reader.next(&sentence))
                    if (const int percent = int(reader.done() * 100); percent >= skimmed.percent + 5) {
                        skimmed.percent = percent;
                        skimmed.sentences = reader.sentencesRead();
                        onWindowThread(shown, [row, skimmed](TranscriptsDialog& d) { d.showRead(row, skimmed); });
                    }
                skimmed.run = reader.record();
                skimmed.sentences = reader.sentencesRead();
                skimmed.whole = !stopped();
            }
            onWindowThread(shown, [row, skimmed](TranscriptsDialog& d) { d.showRead(row, skimmed); });
        }
    });
}

void TranscriptsDialog::showRead(int row, const Skimmed& skimmed)
{
    QListWidgetItem* item = list->item(row);
    if (!item)
        return;
    const QString path = item->data(Qt::UserRole).toString();
    const bool empty = skimmed.whole && skimmed.sentences == 0;
    item->setText(!skimmed.problem.isEmpty()
                      ? startOf(path) + QStringLiteral(" · ") + Texts::tr("No se pudo leer el registro de la sesión") +
                            QStringLiteral(": ") + skimmed.problem
                  : empty ? summaryOf(skimmed.run, 0) + QStringLiteral(" · ") + Texts::tr("vacío: nada que exportar")
                  : skimmed.whole ? summaryOf(skimmed.run, skimmed.sentences)
                                  : startOf(path) + QStringLiteral(" · ") + Texts::tr("leyendo…") + QLatin1Char(' ') +
                                        QString::number(skimmed.percent) + QStringLiteral(" %"));
    if (empty || !skimmed.problem.isEmpty())
        item->setForeground(list->palette().color(QPalette::Disabled, QPalette::Text));
    // The records are read newest first: the first one with sentences is the service to export.
    if ((empty || !skimmed.problem.isEmpty()) && !operatorChose && list->currentRow() == row &&
        row + 1 < list->count()) {
        const QScopedValueRollback<bool> mine(choosing, true);
        list->setCurrentRow(row + 1);
    }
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
    saveBtn->setObjectName(QStringLiteral("saveTo"));
    saveBtn->setToolTip(Texts::tr("Exporta y copia los archivos a una carpeta que elijas, como una memoria USB."));
    QPushButton* folderBtn = newButton(Texts::tr("Abrir carpeta"));
    exportRow->addWidget(order, 1);
    exportRow->addWidget(exportBtn);
    exportRow->addWidget(saveBtn);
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
    onClick(
        saveBtn, this, [this](const QString& message) { result->setText(message); },
        [this] {
            if (!list->currentItem())
                throw std::runtime_error(QT_TRANSLATE_NOOP("Lumora", "Elige un servicio de la lista"));
            if (const QString folder = askForFolder(); !folder.isEmpty())
                exportChosen(folder);
        });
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
    // "Borrar cada registro: nunca" or "… al cabo de 30 días": a sentence with either.
    days->setSpecialValueText(Texts::tr("nunca"));
    days->setPrefix(Texts::tr("al cabo de "));
    const auto sayDays = [days](int value) { days->setSuffix(value == 1 ? Texts::tr(" día") : Texts::tr(" días")); };
    days->setValue(readSetting(settings, Setting::ForgetRecordsDays).toInt());
    sayDays(days->value());
    keepRow->addWidget(keep);
    keepRow->addStretch();
    keepRow->addWidget(new QLabel(Texts::tr("Borrar cada registro:")));
    keepRow->addWidget(days);
    layout->addLayout(keepRow);
    QObject::connect(keep, &QCheckBox::toggled, this, [this](bool on) { settings.setValue(keys::keepRecords, on); });
    QObject::connect(days, &QSpinBox::valueChanged, this, [this, sayDays](int value) {
        sayDays(value);
        settings.setValue(keys::forgetRecordsDays, value);
    });
}

void TranscriptsDialog::exportChosen(const QString& destination)
{
    if (!list->currentItem())
        throw std::runtime_error(QT_TRANSLATE_NOOP("Lumora", "Elige un servicio de la lista"));
    const QString path = list->currentItem()->data(Qt::UserRole).toString();
    const auto textLayout = transcripts::Layout(order->currentData().toInt());
    exportBtn->setEnabled(false);
    saveBtn->setEnabled(false);
    progress->setValue(0);
    progress->show();
    result->setText(Texts::tr("Exportando…"));
    // An export runs on a records thread with its progress shown; the dialog's children live as long as it does.
    const auto finished = [this](const transcripts::Exported& done) {
        progress->hide();
        exportBtn->setEnabled(true);
        saveBtn->setEnabled(true);
        result->setText(exportMessage(done));
        logLine(QStringLiteral("UI: ") + result->text());
    };
    // The reading speed of the subtitles, as the church set it (a number of characters a second).
    transcripts::CueTiming timing;
    timing.charactersPerSecond = qBound(0.0, readSetting(settings, Setting::SubtitleCps).toDouble(), 60.0);
    exporting = jobs.start([path, textLayout, timing, destination, shown = QPointer<TranscriptsDialog>(this),
                            finished](const RecordJobs::Stopped& stopped) {
        int told = 0;
        transcripts::Exported done = transcripts::exportRecord(
            path, textLayout,
            [&](double part) {
                if (const int percent = int(part * 100); percent > told) {
                    told = percent;
                    onWindowThread(shown, [percent](TranscriptsDialog& d) { d.progress->setValue(percent); });
                }
                return !stopped();
            },
            timing);
        if (!destination.isEmpty() && done.outcome == transcripts::Exported::Outcome::Done)
            done = copiedTo(done, destination);
        if (done.outcome != transcripts::Exported::Outcome::Stopped)
            onWindowThread(shown, [finished, done](TranscriptsDialog&) { finished(done); });
    });
}

void CaptionWindow::transcriptsDialog()
{
    (new TranscriptsDialog(settings, recordJobs, this))->show();
}

} // namespace lumora
