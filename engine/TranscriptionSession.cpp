#include "engine/TranscriptionSession.h"

#include "engine/RealtimeConnection.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace lumora {

QString TranscriptionSession::model() const
{
    return turnMode == TurnMode::Turns ? settings.transcribeModel : settings.realtimeModel;
}

QJsonObject TranscriptionSession::update() const
{
    QJsonObject transcription;
    QJsonObject input{{QStringLiteral("format"), QJsonObject{{QStringLiteral("type"), QStringLiteral("audio/pcm")},
                                                             {QStringLiteral("rate"), 24000}}},
                      {QStringLiteral("noise_reduction"),
                       QJsonObject{{QStringLiteral("type"),
                                    settings.farField ? QStringLiteral("far_field") : QStringLiteral("near_field")}}}};
    if (turnMode == TurnMode::Continuous) {
        transcription = {{QStringLiteral("model"), settings.realtimeModel},
                         {QStringLiteral("delay"), QStringLiteral("low")}};
        if (!settings.language.isEmpty())
            transcription.insert(QStringLiteral("languages"), QJsonArray{settings.language});
        input.insert(QStringLiteral("turn_detection"), QJsonValue::Null);
    } else {
        transcription = {{QStringLiteral("model"), settings.transcribeModel}};
        if (!settings.language.isEmpty())
            transcription.insert(QStringLiteral("language"), settings.language);
        input.insert(QStringLiteral("turn_detection"),
                     QJsonObject{{QStringLiteral("type"), QStringLiteral("server_vad")},
                                 {QStringLiteral("threshold"), 0.5},
                                 {QStringLiteral("prefix_padding_ms"), 300},
                                 {QStringLiteral("silence_duration_ms"), 500}});
    }
    input.insert(QStringLiteral("transcription"), transcription);
    return {{QStringLiteral("type"), QStringLiteral("session.update")},
            {QStringLiteral("session"),
             QJsonObject{{QStringLiteral("type"), QStringLiteral("transcription")},
                         {QStringLiteral("audio"), QJsonObject{{QStringLiteral("input"), input}}}}}};
}

void TranscriptionSession::handle(const QByteArray& text)
{
    const QJsonObject event = QJsonDocument::fromJson(text).object();
    const QString type = event.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("session.updated") || type == QLatin1String("transcription_session.updated")) {
        ready = true;
        confirmed();
        return;
    }
    if (type == QLatin1String("error")) {
        const QString m = QString::fromUtf8(withoutKey(
            event.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString().toUtf8(),
            settings.apiKey));
        logLine(QStringLiteral("Realtime error: ") + m);
        if (ready)
            return;
        if (turnMode == TurnMode::Turns) {
            refused(m);
        } else {
            turnMode = TurnMode::Turns;
            fellBack();
        }
        return;
    }
    if (turnMode == TurnMode::Turns) {
        handleTurnEvent(type, event);
        return;
    }
    if (type == QLatin1String("conversation.item.input_audio_transcription.delta")) {
        const QString d = event.value(QStringLiteral("delta")).toString();
        if (!d.isEmpty())
            delta(d);
    }
}

void TranscriptionSession::handleTurnEvent(const QString& type, const QJsonObject& event)
{
    const QString id = event.value(QStringLiteral("item_id")).toString();
    if (type == QLatin1String("input_audio_buffer.committed")) {
        if (!itemOrder.contains(id))
            itemOrder.append(id);
        return;
    }
    if (type != QLatin1String("conversation.item.input_audio_transcription.completed") &&
        type != QLatin1String("conversation.item.input_audio_transcription.failed"))
        return;
    transcripts[id] = event.value(QStringLiteral("transcript")).toString().trimmed();
    if (!itemOrder.contains(id))
        itemOrder.append(id);
    while (nextItem < itemOrder.size()) {
        const auto it = transcripts.find(itemOrder.at(nextItem));
        if (it == transcripts.end())
            break;
        const QString finished = it->second;
        transcripts.erase(it);
        ++nextItem;
        if (!finished.isEmpty())
            transcript(finished);
    }
}

} // namespace lumora
