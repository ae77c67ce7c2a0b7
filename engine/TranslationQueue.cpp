// From a numbered sentence to a released caption: requests, context and the ordered release.
#include "engine/TranslationQueue.h"

#include "engine/RealtimeConnection.h"
#include "platform/Clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace lumora {

namespace {

// The model may answer a long sentence at length, never longer than this.
constexpr int maxOutputTokens = 300;

// A string as JSON writes it, quoted and escaped.
QByteArray jsonString(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

TranslationQueue::TranslationQueue(Settings queueSettings, ServiceRequests& serviceRequests, RequestSlots& requestSlots,
                                   int throughManager)
    : settings(std::move(queueSettings)), net(serviceRequests), slots(requestSlots), manager(throughManager)
{
    slots.join(this);
    if (settings.original)
        return;
    // Everything of a request but its input is the same for the whole run: made once, not for each sentence.
    request = settings.endpoint.request(QStringLiteral("/v1/responses"), settings.apiKey, settings.timeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    bodyAfterInput = ",\"instructions\":" + jsonString(instructionsFor(0)) +
                     ",\"max_output_tokens\":" + QByteArray::number(maxOutputTokens) +
                     ",\"model\":" + jsonString(settings.model) + ",\"store\":false}";
}

QByteArray TranslationQueue::body(const QString& input) const
{
    // As QJsonDocument writes the object, its keys in order, without building one for every request.
    return "{\"input\":" + jsonString(input) + bodyAfterInput;
}

TranslationQueue::~TranslationQueue()
{
    close();
}

void RequestSlots::dispatch()
{
    // A request that fails at once must not send the next from within this loop.
    if (dispatching)
        return;
    dispatching = true;
    while (available()) {
        TranslationQueue* next = nullptr;
        for (TranslationQueue* queue : queues) {
            const int k = queue->firstWaiting();
            if (k < 0 || queue->inFlight() >= perLanguage)
                continue;
            next = next && next->firstWaiting() <= k ? next : queue;
            if (queue == queues.front())
                break;
        }
        if (!next)
            break;
        next->sendNext();
    }
    dispatching = false;
}

void TranslationQueue::close()
{
    // Once closed the queue may outlive its slots (it is deleted later): it leaves them now.
    if (closed)
        return;
    closed = true;
    slots.leave(this);
    // Requests still under way are given up: their replies end on the requests' thread and reach nobody.
    for (const quint64 id : std::exchange(underWay, {}))
        net.giveUp(id);
}

QString TranslationQueue::sourceOf(int k) const
{
    const auto it = sources.find(k);
    return it != sources.end() ? it->second.first : QString();
}

void TranslationQueue::add(int number, const QString& text, qint64 speechEndMs)
{
    sources[number] = {text, speechEndMs};
    if (settings.original) {
        received(number, Glossary::apply(text, settings.after));
        return;
    }
    unreleased[number] = text;
    queue.push_back(number);
    pump();
}

QString TranslationQueue::instructionsFor(int) const
{
    QString text =
        QStringLiteral("You are the live interpreter of a Christian church service, writing subtitles for the "
                       "screens in the hall. Translate the NEW sentence into natural, fluent ") +
        settings.target +
        QStringLiteral(" as a skilled human interpreter would: meaning over literal words; keep Bible book "
                       "names, references and personal names; 'hermanos' means 'brothers and sisters'. ");
    if (!settings.terms.isEmpty())
        text += QStringLiteral("Glossary (keep these names and terms exactly as written): ") +
                settings.terms.join(QStringLiteral("; ")) + QStringLiteral(". ");
    const QString extra = settings.instructions.trimmed();
    if (!extra.isEmpty())
        text += QStringLiteral("Additional instructions from the church: ") + extra + QLatin1Char(' ');
    text += QStringLiteral("Use the previous sentences only to understand the context; do not translate them again. "
                           "Translate only what is said: never add, complete or guess. Output ONLY the translation.");
    return text;
}

QString TranslationQueue::shownContext() const
{
    QString text;
    if (!shown.isEmpty()) {
        text += QStringLiteral("Previous sentences (already shown):\n");
        for (qsizetype i = qMax<qsizetype>(0, shown.size() - contextShown); i < shown.size(); ++i)
            text += QStringLiteral("- ") + shown.at(i).first + QStringLiteral(" => ") + shown.at(i).second +
                    QLatin1Char('\n');
    }
    return text;
}

QString TranslationQueue::inputFor(int k) const
{
    QString text = shownContext();
    QStringList earlier;
    for (auto it = unreleased.begin(); it != unreleased.end() && it->first < k; ++it)
        earlier.append(it->second);
    if (!earlier.isEmpty())
        text += QStringLiteral("Earlier sentences still being translated: ") +
                earlier.mid(qMax<qsizetype>(0, earlier.size() - earlierShown)).join(QLatin1Char(' ')) +
                QLatin1Char('\n');
    text += QStringLiteral("NEW sentence: ") + sourceOf(k);
    return text;
}

void TranslationQueue::translate(int k)
{
    const int asked = ++askedFor[k];
    ask(inputFor(k), true, [this, k, asked](const QString& text) {
        // An answer to the text before the operator corrected it.
        if (askedFor[k] != asked)
            return;
        askedFor.erase(k);
        received(k, text);
    });
}

void TranslationQueue::translateAgain(int k, const QString& text)
{
    if (settings.original) {
        corrected({settings.target, k, Glossary::apply(text, settings.after)});
        return;
    }
    if (k >= nextRelease && sources.count(k) != 0) {
        // Not released yet in this language: it goes out once, from the corrected text.
        sources[k].first = text;
        unreleased[k] = text;
        if (std::find(queue.begin(), queue.end(), k) == queue.end()) {
            // Under way or waiting for an earlier one: that answer is of the old text and is let go.
            results.erase(k);
            queue.push_front(k);
        }
        pump();
        return;
    }
    // With the context as it is now: the sentences around it have been shown since. Only the answer to the
    // latest correction counts, however the answers arrive.
    const int asked = ++againAsked[k];
    ask(shownContext() + QStringLiteral("NEW sentence: ") + text, false, [this, k, asked](const QString& translation) {
        if (!translation.isEmpty() && againAsked[k] == asked)
            corrected({settings.target, k, translation});
    });
}

void TranslationQueue::ask(const QString& input, bool slotted, const std::function<void(const QString&)>& done)
{
    const auto answered = [this, slotted, done](quint64 id, const ServiceAnswer& answer) {
        underWay.removeOne(id);
        if (closed)
            return;
        if (slotted) {
            --requests;
            slots.give();
        }
        if (answer.failed && !reportFailure(answer))
            return;
        done(answer.failed ? QString() : Glossary::apply(answer.text.trimmed(), settings.after));
    };
    underWay.append(net.post(manager, request, body(input), settings.timeoutMs, answered));
}

bool TranslationQueue::reportFailure(const ServiceAnswer& answer)
{
    const int code = answer.reply.status;
    const QString errorCode = QJsonDocument::fromJson(answer.reply.body)
                                  .object()
                                  .value(QStringLiteral("error"))
                                  .toObject()
                                  .value(QStringLiteral("code"))
                                  .toString();
    if (code == 401 || code == 403) {
        stopRun(Trouble::KeyRefused);
        return false;
    }
    if (code == 429 && errorCode == QLatin1String("insufficient_quota")) {
        stopRun(Trouble::Quota);
        return false;
    }
    if (code == 0) // no answer at all: the window says why in plain words
        status({Status::TranslationUnanswered, settings.target, {}, 0, answer.reply.trouble});
    else
        status({Status::TranslationFailed, settings.target, {}, code});
    logLine(
        QStringLiteral("Traducción HTTP ") + QString::number(code) + QStringLiteral(": ") +
        (code == 0 ? answer.errorString : QString::fromUtf8(withoutKey(answer.reply.body, settings.apiKey).left(300))));
    return true;
}

void TranslationQueue::received(int k, const QString& translation)
{
    if (k >= nextRelease)
        results[k] = translation;
    release();
    pump();
}

void TranslationQueue::pump()
{
    // A sentence the release has already passed over (too slow) needs no request.
    while (!queue.empty() && queue.front() < nextRelease)
        queue.pop_front();
    if (queue.size() > maxWaiting) {
        const int k = queue.front();
        queue.pop_front();
        results[k] = QString();
        shed.insert(k);
        unreleased.erase(k);
        status({Status::TranslationBehind, settings.target});
        release();
    }
    slots.dispatch();
}

void TranslationQueue::sendNext()
{
    const int k = queue.front();
    queue.pop_front();
    if (k < nextRelease) // passed over while it waited
        return;
    ++requests;
    slots.take();
    translate(k);
}

void TranslationQueue::release()
{
    const qint64 now = lumora::Clock::nowMs();
    if (!results.empty() && !results.count(nextRelease)) {
        const auto source = sources.find(nextRelease);
        if (source != sources.end() && now - source->second.second > slowSkipMs) {
            logLine(QStringLiteral("Frase lenta omitida: ") + source->second.first);
            ++passedOver;
            unreleased.erase(nextRelease);
            sources.erase(source);
            skippedSentence(nextRelease++, SkipReason::Slow);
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
        const int number = nextRelease++;
        if (translation.isEmpty()) {
            ++passedOver;
            skippedSentence(number, shed.erase(number) != 0 ? SkipReason::Shed : SkipReason::Failed);
            continue;
        }
        shown.append({source, translation});
        while (shown.size() > contextPairs)
            shown.removeFirst();
        const double delay = speechEnd != 0 ? double(now - speechEnd) / 1000.0 : 0.0;
        lastCaptionDelay = delay > 0 ? delay : 0.0;
        caption({settings.target, number, translation, lastCaptionDelay});
    }
}

} // namespace lumora
