#pragma once

#include <QDialog>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <vector>

class QLabel;
class QNetworkReply;
class QPushButton;
class QVBoxLayout;

namespace lumora {

class HallScreens;
class RunController;
class SessionControls;

// The check before a service, in a window of its own: the program's parts, the service and the key, the
// preacher's microphone and the hall screens. Each line turns green, or red with what to do; the window
// stays open while the operator mends things and checks again.
class ServiceCheck : public QDialog {
public:
    enum class Verdict { Waiting, Good, Bad, Note };
    struct Line {
        Verdict verdict = Verdict::Waiting;
        QString text;
    };

    // key gives the key to test when the check runs (typed, else stored).
    ServiceCheck(const RunController& run, SessionControls& session, HallScreens& screens, std::function<QString()> key,
                 QWidget* parent);
    ~ServiceCheck() override;

    // Checks everything again; the lines fill in as the answers come.
    void run();
    bool finished() const;
    const std::vector<Line>& lines() const { return results; }
    // Called once every line has its verdict (for the technical log and for tests).
    std::function<void()> done = [] {};
    // Sound came from the chosen microphone.
    std::function<void()> microphoneHeard = [] {};

private:
    enum Row { Parts, Service, Key, Microphone, Hall, Rows };
    void set(Row row, Verdict verdict, const QString& text);
    void stopAsking();
    void checkParts();
    void checkService();
    void checkHall();
    // Listens to the chosen microphone for a few seconds, or until sound arrives.
    void listen();
    // What can be said of the key when the service gave no answer on it.
    void noteKey(const QString& typed);

    const RunController& controller;
    SessionControls& session;
    HallScreens& screens;
    std::function<QString()> key;
    QNetworkAccessManager network;
    QPointer<QNetworkReply> reply;
    QTimer listening; // only while a microphone is being listened to
    int listenTicks = 0;
    std::vector<Line> results;
    std::vector<QLabel*> labels;
    QLabel* summary;
    QPushButton* again;
};

} // namespace lumora
