#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>

namespace lumora {

// How the service cuts the audio into transcripts: continuously with deltas, or in turns that the service's
// own voice detection closes (the fallback when the continuous model is refused).
enum class TurnMode { Continuous, Turns };

// The transcription session on an open connection: the session update, the service's events, the fallback
// from continuous to turn mode, and the order of turns. Reports text and session changes; sends nothing
// itself.
class TranscriptionSession {
public:
    struct Settings {
        QString language; // spoken language code; empty for automatic detection
        bool farField = false;
        QString realtimeModel;
        QString transcribeModel;
        QString apiKey; // taken out of anything the service echoes
    };

    // The service confirmed the session.
    std::function<void()> confirmed = [] {};
    // The service refused the session in turn mode (detail: its message, without the key).
    std::function<void(const QString&)> refused = [](const QString&) {};
    // The continuous model was refused: the session update must be sent again, now for turn mode.
    std::function<void()> fellBack = [] {};
    // A continuous-mode delta, not empty.
    std::function<void(const QString&)> delta = [](const QString&) {};
    // A turn's transcript, in the order the service committed the turns, not empty.
    std::function<void(const QString&)> transcript = [](const QString&) {};
    std::function<void(const QString&)> logLine = [](const QString&) {};

    explicit TranscriptionSession(Settings sessionSettings) : settings(std::move(sessionSettings)) {}

    // The session.update message for the current mode.
    QJsonObject update() const;
    // One text message from the service.
    void handle(const QByteArray& text);
    // The connection went away: the next one needs a new confirmation (the mode stays).
    void connectionLost() { ready = false; }

    bool isReady() const { return ready; }
    TurnMode mode() const { return turnMode; }
    // The model of the current mode.
    QString model() const;
    // Turns committed so far, in order (for tests).
    const QStringList& turnOrder() const { return itemOrder; }

private:
    void handleTurnEvent(const QString& type, const QJsonObject& event);

    Settings settings;
    bool ready = false;
    TurnMode turnMode = TurnMode::Continuous;
    QStringList itemOrder;
    std::map<QString, QString> transcripts; // finished turns waiting for an earlier one
    qsizetype nextItem = 0;
};

} // namespace lumora
