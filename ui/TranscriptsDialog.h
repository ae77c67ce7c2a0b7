#pragma once

#include "records/RecordJobs.h"

#include <QDialog>
#include <QSettings>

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

private:
    void buildList();
    void buildExport(QVBoxLayout* layout);
    void buildKeeping(QVBoxLayout* layout);
    // Exports the record chosen in the list, on a records thread.
    void exportChosen();

    QSettings& settings;
    RecordJobs& jobs;
    QListWidget* list;
    QComboBox* order;
    QPushButton* exportBtn;
    QProgressBar* progress;
    QLabel* result;
    RecordJobs::Stop listing;
    RecordJobs::Stop exporting; // the last export, if any
};

} // namespace lumora
