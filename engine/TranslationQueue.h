#pragma once

#include "engine/Caption.h"
#include "engine/ServiceEndpoint.h"
#include "engine/ServiceRequests.h"
#include "engine/Status.h"
#include "engine/Trouble.h"
#include "pipeline/Glossary.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace lumora {

class TranslationQueue;

// The cap on translation requests in flight, shared by every queue of a run. Free slots go to the first queue
// (the hall's language) while it has sentences waiting, then to the oldest sentence waiting in any queue;
// no language holds more than one language alone may, so a language whose service stalls leaves the rest
// of the slots to the others.
class RequestSlots {
public:
    static constexpr int perLanguage = 3;
    explicit RequestSlots(int cap = perLanguage) : limit(cap) {}
    // The cap of a run that translates into this many languages: three requests each, at most twelve.
    static constexpr int capFor(int languages) { return qBound(perLanguage, perLanguage * languages, 12); }
    bool available() const { return used < limit; }
    int inFlight() const { return used; }
    // A cap of 0 keeps every request waiting (for tests).
    void setCap(int cap) { limit = cap; }

    // Queues join in the order they go first.
    void join(TranslationQueue* queue) { queues.push_back(queue); }
    void leave(TranslationQueue* queue) { std::erase(queues, queue); }
    // Gives the free slots to waiting sentences.
    void dispatch();

private:
    friend class TranslationQueue;
    void take() { ++used; }
    void give() { --used; }

    int limit;
    int used = 0;
    std::vector<TranslationQueue*> queues;
    bool dispatching = false;
};

// Translates numbered sentences into one language and releases them strictly in spoken order: the requests
// with their context, the ordered release, the skip of a sentence that is too slow and the shedding of a
// backlog. One queue serves one target language; the original language's queue only releases the sentences
// as heard, in order, with no request.
class TranslationQueue : public QObject {
public:
    // Sentences waiting beyond this many for a request are shed, oldest first.
    static constexpr size_t maxWaiting = 6;
    // A sentence whose translation has not come this long after its speech ended is skipped once a later
    // one is ready.
    static constexpr qint64 slowSkipMs = 9000;
    // Pairs of source and translation kept as context; the request shows the last three.
    static constexpr qsizetype contextPairs = 6;
    static constexpr qsizetype contextShown = 3;
    // Sentences still being translated that the request names, newest last.
    static constexpr qsizetype earlierShown = 2;

    struct Settings {
        ServiceEndpoint endpoint;
        QString apiKey;
        QString target; // the language's name as the model is told it
        QString model;
        QString instructions;  // the church's own, may be empty
        QStringList terms;     // glossary terms kept as written
        Glossary::Rules after; // corrections of the translation
        int timeoutMs = 12000;
        bool original = false; // releases the sentences themselves, untranslated
    };

    // A translation released in order, with its number and the seconds since its speech ended.
    std::function<void(const Caption&)> caption = [](const Caption&) {};
    // What the operator should know of this language's requests (the report names the language).
    std::function<void(const StatusReport&)> status = [](const StatusReport&) {};
    // A sentence translated again from its corrected original (by translateAgain), outside the release.
    std::function<void(const Caption&)> corrected = [](const Caption&) {};
    // A sentence this language passed over, and why.
    std::function<void(int, SkipReason)> skippedSentence = [](int, SkipReason) {};
    // A reply that ends the whole run: Trouble::KeyRefused or Trouble::Quota.
    std::function<void(Trouble)> stopRun = [](Trouble) {};
    std::function<void(const QString&)> logLine = [](const QString&) {};

    // The queue's requests go through the requests' thread by one of its managers.
    TranslationQueue(Settings settings, ServiceRequests& serviceRequests, RequestSlots& slots, int manager = 0);
    ~TranslationQueue() override;

    // Gives up the replies under way and reports nothing more; the queue's slots are no longer touched.
    void close();

    // A new sentence, heard in full: queued and sent as soon as a slot is free.
    void add(int number, const QString& text, qint64 speechEndMs);
    // A translation has come (empty when it failed): released as soon as every earlier one is.
    void received(int number, const QString& translation);
    // Sheds the oldest of too long a backlog and lets the shared slots send what waits.
    void pump();
    // The oldest sentence waiting for a request; -1 when none waits.
    int firstWaiting() const { return queue.empty() ? -1 : queue.front(); }
    // Takes a slot for the oldest sentence waiting and sends its request.
    void sendNext();
    // Releases what is ready in order, skipping a sentence that is too slow.
    void release();
    // A sentence already released, its original corrected by the operator: translated again with the
    // context of now, and told through corrected; a failure is told and logged as any other. Outside the
    // shared slots: the operator corrects a sentence at a time.
    void translateAgain(int k, const QString& text);

    // The request texts for sentence k.
    QString instructionsFor(int k) const;
    QString inputFor(int k) const;

    // What the queue holds, for the tests and the health line.
    std::vector<int> waiting() const { return {queue.begin(), queue.end()}; }
    bool isUnreleased(int k) const { return unreleased.count(k) != 0; }
    QString sourceOf(int k) const;
    int nextToRelease() const { return nextRelease; }
    const QList<QPair<QString, QString>>& context() const { return shown; }
    int inFlight() const { return requests; }
    const QString& language() const { return settings.target; }
    // For the health line: the delay of the last caption released (-1 before the first) and the sentences
    // this language passed over (failed, too slow or shed).
    double lastDelay() const { return lastCaptionDelay; }
    int skipped() const { return passedOver; }
    // Nothing waits, nothing is in flight and no result waits for an earlier one.
    bool idle() const { return queue.empty() && requests == 0 && results.empty(); }

private:
    void translate(int k);
    // The last pairs shown, as a request gives them for context.
    QString shownContext() const;
    // Sends one request with the language's instructions; done gets the translation, empty when it failed.
    // A slotted request holds one of the shared slots until it ends.
    void ask(const QString& input, bool slotted, const std::function<void(const QString&)>& done);
    // Tells and logs a request that failed; false when the failure ends the whole run.
    bool reportFailure(const ServiceAnswer& answer);
    // A request's body for this input.
    QByteArray body(const QString& input) const;

    Settings settings;
    ServiceRequests& net;
    RequestSlots& slots;
    int manager;
    QNetworkRequest request;   // every request's address, key, limits and TLS set-up
    QByteArray bodyAfterInput; // the body's fields after the input, the same for every request
    bool closed = false;
    QList<quint64> underWay;                           // the requests not yet answered
    int requests = 0;                                  // this queue's requests in flight
    std::map<int, std::pair<QString, qint64>> sources; // number -> (text, speech end ms)
    std::map<int, QString> results;
    std::map<int, QString> unreleased;
    std::deque<int> queue;
    QList<QPair<QString, QString>> shown; // (source, translation), oldest first
    int nextRelease = 0;
    std::set<int> shed;            // passed over from the backlog, not yet reached by the release
    std::map<int, int> askedFor;   // the requests sent for a sentence not yet released, the latest counting
    std::map<int, int> againAsked; // the requests to translate a released sentence again, the latest counting
    double lastCaptionDelay = -1;
    int passedOver = 0;
};

} // namespace lumora
