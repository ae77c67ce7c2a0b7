// From a heard segment to a released caption: intake, translation requests and the ordered release.
#include "engine/LiveEngine.h"

#include "pipeline/Noise.h"
#include "platform/Clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>

using norva::Clock;

void LiveEngine::onSegment(const QString& s)
{
    if (lumora::isNoise(s)) {
        logLine(QStringLiteral("Descartado (ruido): ") + s);
        return;
    }
    const qint64 now = Clock::nowMs();
    const QString m = lumora::normalized(s);
    while (!recent.empty() && now - recent.front().first > 7999)
        recent.pop_front();
    int copies = 0;
    bool young = false;
    for (const auto& [time, text] : recent) {
        if (text == m) {
            ++copies;
            young = young || now - time <= 2999;
        }
    }
    recent.emplace_back(now, m);
    if (copies >= 3 || young) {
        logLine(QStringLiteral("Descartado (repetido): ") + s);
        return;
    }
    const QString t = lumora::Glossary::apply(s, glossary.before);
    const int k = nextNumber++;
    sources[k] = {t, speechEndMs()};
    unreleased[k] = t;
    heard(t);
    preview(previewOf(segmenter.pending));
    waiting.push_back(k);
    pump();
}

QString LiveEngine::instructionsFor(int) const
{
    QString text = QStringLiteral("You are the live interpreter of a Christian church service, writing subtitles for the "
                                  "screens in the hall. Translate the NEW sentence into natural, fluent ") +
                   options.target +
                   QStringLiteral(" as a skilled human interpreter would: meaning over literal words; keep Bible book "
                                  "names, references and personal names; 'hermanos' means 'brothers and sisters'. ");
    if (!glossary.terms.isEmpty())
        text += QStringLiteral("Glossary (keep these names and terms exactly as written): ") +
                glossary.terms.join(QStringLiteral("; ")) + QStringLiteral(". ");
    const QString extra = options.instructions.trimmed();
    if (!extra.isEmpty())
        text += QStringLiteral("Additional instructions from the church: ") + extra + QLatin1Char(' ');
    text += QStringLiteral("Use the previous sentences only to understand the context; do not translate them again. "
                           "Translate only what is said: never add, complete or guess. Output ONLY the translation.");
    return text;
}

QString LiveEngine::inputFor(int k) const
{
    QString text;
    if (!context.isEmpty()) {
        text += QStringLiteral("Previous sentences (already shown):\n");
        for (qsizetype i = qMax<qsizetype>(0, context.size() - 3); i < context.size(); ++i)
            text += QStringLiteral("- ") + context.at(i).first + QStringLiteral(" => ") + context.at(i).second +
                    QLatin1Char('\n');
    }
    QStringList earlier;
    for (auto it = unreleased.begin(); it != unreleased.end() && it->first < k; ++it)
        earlier.append(it->second);
    if (!earlier.isEmpty())
        text += QStringLiteral("Earlier sentences still being translated: ") +
                earlier.mid(qMax<qsizetype>(0, earlier.size() - 2)).join(QLatin1Char(' ')) + QLatin1Char('\n');
    const auto source = sources.find(k);
    text += QStringLiteral("NEW sentence: ") + (source != sources.end() ? source->second.first : QString());
    return text;
}

void LiveEngine::translate(int k)
{
    const QJsonObject body{{QStringLiteral("model"), options.translateModel},
                           {QStringLiteral("instructions"), instructionsFor(k)},
                           {QStringLiteral("input"), inputFor(k)},
                           {QStringLiteral("max_output_tokens"), 300},
                           {QStringLiteral("store"), false}};
    QNetworkRequest request = endpoint.request(QStringLiteral("/v1/responses"), options.apiKey, translationTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = net.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    limitReply(reply, translationTimeoutMs);
    const int sentGeneration = generation;
    QObject::connect(reply, &QNetworkReply::finished, this, [this, reply, sentGeneration, k] {
        reply->deleteLater();
        if (generation != sentGeneration || !running)
            return;
        --inFlight;
        const ServiceReply answer = readReply(reply);
        const QByteArray& data = answer.body;
        const QJsonObject json = QJsonDocument::fromJson(data).object();
        QString text;
        if (reply->error() != QNetworkReply::NoError || answer.status == 0) {
            const int code = answer.status;
            const QString errorCode =
                json.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toString();
            if (code == 401 || code == 403) {
                status(QString::fromUtf8("API key o permisos no válidos."));
                stop();
                return;
            }
            if (code == 429 && errorCode == QLatin1String("insufficient_quota")) {
                status(QString::fromUtf8("Sin saldo en el proyecto de OpenAI. Revisa Facturación."));
                stop();
                return;
            }
            if (code == 0) // no answer at all: say why in plain words
                status(QString::fromUtf8("Traducción: ") + answer.trouble +
                       QString::fromUtf8("; se sigue con la siguiente frase."));
            else
                status(QString::fromUtf8("Traducción: error de red (HTTP ") + QString::number(code) +
                       QString::fromUtf8("); se sigue con la siguiente frase."));
            logLine(QStringLiteral("Traducción HTTP ") + QString::number(code) + QStringLiteral(": ") +
                    (code == 0 ? reply->errorString() : QString::fromUtf8(withoutKey(data).left(300))));
        } else {
            for (const QJsonValue item : json.value(QStringLiteral("output")).toArray())
                for (const QJsonValue part : item.toObject().value(QStringLiteral("content")).toArray())
                    if (part.toObject().value(QStringLiteral("type")).toString() == QLatin1String("output_text"))
                        text += part.toObject().value(QStringLiteral("text")).toString();
            text = lumora::Glossary::apply(text.trimmed(), glossary.after);
        }
        if (k >= nextRelease)
            results[k] = text;
        flushOrder();
        pump();
    });
}

void LiveEngine::pump()
{
    while (inFlight <= 2 && !waiting.empty()) {
        const int k = waiting.front();
        waiting.pop_front();
        ++inFlight;
        translate(k);
    }
    if (waiting.size() > 6) {
        const int k = waiting.front();
        waiting.pop_front();
        results[k] = QString();
        unreleased.erase(k);
        status(QString::fromUtf8("Traducción atrasada; se omitió una frase."));
        flushOrder();
    }
}

void LiveEngine::flushOrder()
{
    const qint64 now = Clock::nowMs();
    if (!results.empty() && !results.count(nextRelease)) {
        const auto source = sources.find(nextRelease);
        if (source != sources.end() && now - source->second.second > 9000) {
            logLine(QStringLiteral("Frase lenta omitida: ") + source->second.first);
            unreleased.erase(nextRelease);
            sources.erase(source);
            ++nextRelease;
        }
    }
    for (auto it = results.find(nextRelease); it != results.end(); it = results.find(nextRelease)) {
        const QString translation = it->second.trimmed();
        results.erase(it);
        QString source;
        qint64 speechEnd = 0;
        if (const auto s = sources.find(nextRelease); s != sources.end()) {
            source = s->second.first;
            speechEnd = s->second.second;
            sources.erase(s);
        }
        unreleased.erase(nextRelease);
        ++nextRelease;
        if (translation.isEmpty())
            continue;
        context.append({source, translation});
        while (context.size() > 6)
            context.removeFirst();
        const double delay = speechEnd != 0 ? double(now - speechEnd) / 1000.0 : 0.0;
        caption(translation, delay > 0 ? delay : 0.0);
    }
}
