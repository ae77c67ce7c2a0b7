#pragma once

#include "records/RecordJobs.h"

#include <QDialog>
#include <QSettings>
#include <functional>

class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace lumora {

// "Transcripciones...": the session records, the newest first, read off the window's thread; their export
// as text and subtitles with its progress; and whether records are kept, and for how long. It goes when
// closed, and stops what it started.
class TranscriptsDialog : public QDialog {
public:
    TranscriptsDialog(QSettings& settings, RecordJobs& jobs, QWidget* parent);
    ~TranscriptsDialog() override;

    // The folder "Guardar en…" copies the export to (a USB stick); empty when the operator cancels.
    std::function<QString()> askForFolder;

private:
    struct Skimmed;
    void buildList();
    void buildExport(QVBoxLayout* layout);
    void buildKeeping(QVBoxLayout* layout);
    // Shows what reading the record of a row found; the newest record with sentences is chosen until the
    // operator chooses.
    void showRead(int row, const Skimmed& skimmed);
    // Exports the record chosen in the list, on a records thread, and copies the files into destination if
    // one is given.
    void exportChosen(const QString& destination = {});

    QSettings& settings;
    RecordJobs& jobs;
    QListWidget* list;
    QComboBox* order;
    QPushButton* exportBtn;
    QPushButton* saveBtn; // "Guardar en…": the same export, copied where the operator chooses
    QProgressBar* progress;
    QLabel* result;
    bool operatorChose = false; // the operator picked a row: the reading leaves the choice alone
    bool choosing = false;      // the reading moves the choice now
    RecordJobs::Stop listing;
    RecordJobs::Stop exporting; // the last export, if any
};

} // namespace lumora
