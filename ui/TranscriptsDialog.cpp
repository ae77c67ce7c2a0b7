// "Transcripciones...": the session records, their export as text and subtitles, and their keeping.
#include "ui/CaptionWindow.h"

#include "ui/LanguageChips.h"

#include "log/Log.h"
#include "platform/Platform.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QSaveFile>
#include <QSpinBox>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <stdexcept>

namespace lumora {

namespace {

void writeText(const QString& path, const QString& text)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0 || !out.commit())
        throw std::runtime_error("No se pudo escribir la exportación");
}

// One line of the list: when, how long, which languages, how many sentences, and a rehearsal's file.
QString summaryOf(const SessionRecord& record)
{
    const qint64 minutes = (record.endedMs - record.startedMs) / 60'000;
    QStringList languages;
    for (const QString& language : record.languages)
        languages << LanguageChips::shownName(language);
    QString line = QDateTime::fromMSecsSinceEpoch(record.startedMs).toString(QStringLiteral("yyyy-MM-dd HH:mm")) +
                   QStringLiteral(" · ") + QString::number(minutes) + QStringLiteral(" min · ") +
                   languages.join(QStringLiteral(", ")) + QStringLiteral(" · ") +
                   QString::number(record.sentences.size()) + T(" frases");
    if (record.rehearsal)
        line += QStringLiteral(" · ") + T("ensayo: ") + record.file;
    return line;
}

} // namespace

QString CaptionWindow::recordsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/sesiones");
}

QString CaptionWindow::exportRecord(const QString& recordPath, transcripts::Layout layout)
{
    QString problem;
    const SessionRecord read = SessionRecord::read(recordPath, &problem);
    if (!problem.isEmpty())
        throw std::runtime_error("No se pudo leer el registro de la sesión");
    const QFileInfo info(recordPath);
    const QString folder = info.absolutePath() + QLatin1Char('/') + info.completeBaseName();
    if (!QDir().mkpath(folder))
        throw std::runtime_error("No se pudo escribir la exportación");
    const QString stem = folder + QLatin1Char('/') + info.completeBaseName();
    writeText(stem + QStringLiteral(".txt"), transcripts::plainText(read, layout));
    for (const QString& language : transcripts::languagesOf(read)) {
        const std::vector<transcripts::Cue> cues = transcripts::cues(read, language);
        const QString name = stem + QLatin1Char('.') + language.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
        writeText(name + QStringLiteral(".srt"), transcripts::srt(cues));
        writeText(name + QStringLiteral(".vtt"), transcripts::webVtt(cues));
    }
    return folder;
}

void CaptionWindow::transcriptsDialog()
{
    auto* dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("transcriptsDialog"));
    dialog->setWindowTitle(T("Transcripciones"));
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(T("Servicios guardados (el más reciente arriba):")));
    auto* list = new QListWidget;
    list->setObjectName(QStringLiteral("sessions"));
    for (const QString& path : SessionRecord::inFolder(recordsFolder())) {
        auto* item = new QListWidgetItem(summaryOf(SessionRecord::read(path)));
        item->setData(Qt::UserRole, path);
        list->addItem(item);
    }
    list->setCurrentRow(0);
    layout->addWidget(list, 1);

    auto* exportRow = new QHBoxLayout;
    auto* order = new QComboBox;
    order->setObjectName(QStringLiteral("textLayout"));
    order->addItem(T("Texto frase por frase, todos los idiomas"), int(transcripts::Layout::SentenceBySentence));
    order->addItem(T("Texto un idioma tras otro"), int(transcripts::Layout::OneLanguageAfterAnother));
    order->setCurrentIndex(settings.value(QStringLiteral("transcript_layout"), 0).toInt() == 1 ? 1 : 0);
    QPushButton* exportBtn = newButton(T("Exportar texto y subtítulos"));
    exportBtn->setObjectName(QStringLiteral("export"));
    exportBtn->setToolTip(T("Escribe el texto y un archivo SRT y WebVTT por idioma en una carpeta junto al registro."));
    QPushButton* folderBtn = newButton(T("Abrir carpeta"));
    exportRow->addWidget(order, 1);
    exportRow->addWidget(exportBtn);
    exportRow->addWidget(folderBtn);
    layout->addLayout(exportRow);
    auto* result = plainLabel();
    result->setObjectName(QStringLiteral("exportResult"));
    result->setWordWrap(true);
    layout->addWidget(result);

    auto* keepRow = new QHBoxLayout;
    auto* keep = new QCheckBox(T("Guardar un registro de cada servicio"));
    keep->setObjectName(QStringLiteral("keepRecords"));
    keep->setChecked(settings.value(QStringLiteral("keep_records"), true).toBool());
    auto* days = new QSpinBox;
    days->setObjectName(QStringLiteral("forgetDays"));
    days->setRange(0, 3650);
    days->setSpecialValueText(T("nunca"));
    days->setSuffix(T(" días"));
    days->setValue(settings.value(QStringLiteral("forget_records_days"), 0).toInt());
    keepRow->addWidget(keep);
    keepRow->addStretch();
    keepRow->addWidget(new QLabel(T("Borrar los de más de")));
    keepRow->addWidget(days);
    layout->addLayout(keepRow);
    layout->addWidget(new QLabel(T("Carpeta: ") + recordsFolder()));

    QObject::connect(order, &QComboBox::currentIndexChanged, dialog,
                     [this](int index) { settings.setValue(QStringLiteral("transcript_layout"), index); });
    QObject::connect(keep, &QCheckBox::toggled, dialog,
                     [this](bool on) { settings.setValue(QStringLiteral("keep_records"), on); });
    QObject::connect(days, &QSpinBox::valueChanged, dialog,
                     [this](int value) { settings.setValue(QStringLiteral("forget_records_days"), value); });
    onClick(
        exportBtn, dialog, [result](const QString& message) { result->setText(message); },
        [this, list, order, result] {
            if (!list->currentItem())
                throw std::runtime_error("Elige un servicio de la lista");
            const QString folder = exportRecord(list->currentItem()->data(Qt::UserRole).toString(),
                                                transcripts::Layout(order->currentData().toInt()));
            result->setText(T("Exportado en ") + folder);
            logLine(QStringLiteral("UI: Exportado en ") + folder);
        });
    QObject::connect(folderBtn, &QPushButton::clicked, dialog, [] {
        QDir().mkpath(recordsFolder());
        platform::openFolder(recordsFolder());
    });
    dialog->resize(720, 420);
    dialog->show();
}

} // namespace lumora
