#pragma once

#include "audio/AudioBlock.h"
#include "engine/ServiceEndpoint.h"
#include "pipeline/Glossary.h"
#include "pipeline/Segmenter.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslSocket>
#include <QTimer>
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <vector>

// Runs one live translation at a time: streams audio to the realtime transcription service over its own
// WebSocket client, cuts the transcript into sentences, translates them with context and releases the
// translations in spoken order. Everything runs on the GUI thread; results leave through six callbacks.
class LiveEngine : public QObject {
public:
    struct Options {
        QString apiKey;
        QString language; // spoken language code; empty for automatic detection
        QString target = QStringLiteral("English");
        int mode = 1;
        QString glossary;
        QString instructions;
        bool farField = false;
        QString realtimeModel = QStringLiteral("gpt-live-transcribe");
        QString transcribeModel = QStringLiteral("gpt-4o-transcribe");
        QString translateModel = QStringLiteral("gpt-4.1-mini");
    };

    std::function<void(QString)> status = [](QString) {};
    std::function<void(QString)> heard = [](QString) {};
    std::function<void(QString)> preview = [](QString) {};
    std::function<void(QString, double)> caption = [](QString, double) {};
    std::function<void(QString)> level = [](QString) {};
    std::function<void(QString)> logLine = [](QString) {};

    Options options;
    lumora::Glossary glossary;
    lumora::Segmenter segmenter;
    std::deque<std::pair<qint64, QString>> recent; // (arrival ms, normalized text)
    QSslSocket socket;
    QNetworkAccessManager net;
    QTimer tick;
    QByteArray rx;
    QByteArray message;
    bool running = false;
    bool open = false;
    bool sessionReady = false;
    bool turnMode = false;
    int generation = 0;
    int attempts = 0;
    qint64 startedMs = 0;
    qint64 lastConnectMs = 0;

    // Audio feed.
    std::array<double, 31> taps{};
    std::array<double, 64> ring{};
    int ringPos = 0;
    int phase = 0;
    std::vector<qint16> pcm;
    double agcGain = 1.0;
    double agcEnvelope = 0.05;
    std::deque<std::pair<qint64, bool>> activity; // (chunk time, speech)
    std::vector<double> latencies;                 // seconds
    int silenceMs = 0;
    int sinceCommitMs = 0;
    qint64 windowStartMs = 0;
    double sumSquares = 0;
    double windowPeak = 0;
    int sampleCount = 0;
    int clipCount = 0;
    int lowWindows = 0;
    int silentWindows = 0;
    int saturation = 0;
    QString levelLabel;

    // Turn mode: transcripts are passed on in the order the service committed their items.
    QStringList itemOrder;
    std::map<QString, QString> transcripts;
    int nextItem = 0;
    QString lastPreview;

    // Sentence pipeline.
    std::map<int, std::pair<QString, qint64>> sources; // number -> (corrected text, speech end ms)
    std::map<int, QString> results;
    std::map<int, QString> unreleased;
    std::deque<int> waiting;
    QList<QPair<QString, QString>> context; // (source, translation), oldest first
    int inFlight = 0;
    int nextNumber = 0;
    int nextRelease = 0;

    // A translation request gives up after this long, counted from its start (tests shorten it).
    int translationTimeoutMs = 12000;
    // The check that the translation model exists gives up after this long.
    static constexpr int modelCheckMs = 8000;
    // A 101 response head is a few hundred bytes; a longer one is no WebSocket upgrade.
    static constexpr qsizetype maxUpgradeHeadBytes = 16 * 1024;
    // The preview shows at most the end of the text still being heard.
    static constexpr qsizetype maxPreviewChars = 400;
    // A connection without a confirmed session after this long is given up and retried.
    static constexpr qint64 handshakeTimeoutMs = 15000;

    // Where the service is; read from the settings at construction.
    ServiceEndpoint endpoint;

    explicit LiveEngine(QObject* parent = nullptr);
    ~LiveEngine() override;

    // The Append message for these samples, as the JSON writer would produce it.
    static QByteArray appendMessage(const std::vector<qint16>& samples);

    // Ends any run, then starts a new one; throws "Ingresa tu API key" when the key is empty.
    void start(const Options& options);
    // Ends the run and clears all per-run state; reports nothing.
    void stop();
    // One captured block; ignored while stopped.
    void feed(const norva::AudioBlock& block);
    // Estimated wall-clock time at which the speech of the sentence just accepted ended.
    qint64 speechEndMs() const;
    // The 250 ms tick: pause flush, ordered release, reconnection.
    void onTick();

    // Connection.
    void connectSocket();
    void writeHandshake();
    void onReadyRead();
    void onSocketError();
    void onDisconnected();
    static QByteArray frame(quint8 opcode, const QByteArray& payload);
    void sendJson(const QJsonObject& object);
    // Writes one JSON text as a text frame; dropped while the connection is not open.
    void sendText(const QByteArray& json);
    void reconnectIfDue();

    // Session protocol.
    QJsonObject sessionUpdate() const;
    void configure();
    void handle(const QByteArray& message);

    // Sentence pipeline.
    void onSegment(const QString& segment);
    QString instructionsFor(int k) const;
    QString inputFor(int k) const;
    void translate(int k);
    void pump();
    void flushOrder();

    // The end of the text still being heard, as the preview shows it.
    static QString previewOf(const QString& pending);
    // What the service sent back, with the key taken out wherever it echoes it, before it is shown or logged.
    QByteArray withoutKey(QByteArray text) const;

private:
    void latencySample();
    void levelWindow(double m, qint64 t);
    void sendChunk(qint64 now);
    void filterBlock(const float* samples, size_t frames, qint64 now);
    void dropConnection();
    void resetFeed();

    QByteArray handshakeKey;
    qsizetype headScanned = 0; // bytes of the upgrade response already searched for its end
    // Working buffers of the feed, reused from block to block.
    std::vector<double> monoEven, monoOdd;
    std::vector<double> sums;
};
