#include "engine/LiveEngine.h"
#include "hub/RunController.h"
#include "hub/RunHub.h"
#include "pipeline/Languages.h"
#include "records/Transcripts.h"
#include "tests/support/NatsCluster.h"
#include "tests/support/Phone.h"
#include "tests/support/Support.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace lumora;
using namespace lumora::test;

namespace {

// One step of a scripted run: "accept 3 <heard>", "show 3 English <text>", "skip 3 Portuguese slow".
struct Step {
    enum Kind { Accept, Show, Skip } kind;
    int sentence;
    QString language; // the language shown or skipped; empty for an accepted sentence
    QString text;     // the text heard or shown, or why it was skipped
};

Step accept(int n, const char* heard)
{
    return {Step::Accept, n, {}, u(heard)};
}
Step show(int n, const char* language, const char* text)
{
    return {Step::Show, n, u(language), u(text)};
}
Step skip(int n, const char* language, const char* why)
{
    return {Step::Skip, n, u(language), u(why)};
}

// The engine's reason for a skip the record writes as this word.
SkipReason reasonOf(const QString& word)
{
    return word == u("slow") ? SkipReason::Slow : word == u("shed") ? SkipReason::Shed : SkipReason::Failed;
}

// What an outlet was told, each event as one line, in the order it was told them.
class Witness : public Outlet {
public:
    QStringList seen;
    void runStarted(const RunStart& run) override { seen << u("run ") + run.languages.translated.join(u(",")); }
    void accepted(const HeardSentence& s, qint64) override { seen << u("accept %1 %2").arg(s.sentence).arg(s.heard); }
    void released(const Caption& c, qint64) override
    {
        seen << u("show %1 %2 %3").arg(c.sentence).arg(c.language, c.text);
    }
    void skipped(int n, const QString& language, SkipReason why, qint64) override
    {
        seen << u("skip %1 %2 %3").arg(n).arg(language, skipReasonName(why));
    }
    void corrected(const Caption& c, qint64) override
    {
        seen << u("correct %1 %2 %3 %4").arg(c.sentence).arg(c.language, c.text).arg(c.revision);
    }
    void retracted(int n, qint64) override { seen << u("retract %1").arg(n); }
    void stateChanged(ServiceState state, qint64) override { seen << u("state ") + serviceStateName(state); }
    void runEnded(qint64) override { seen << u("end"); }
};

// The record's lines as the same kind of event lines.
QStringList recordEvents(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {u("no record at ") + path};
    QStringList events;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        const QString type = o.value(u("type")).toString();
        const int n = o.value(u("n")).toInt();
        if (type == u("run"))
            events << u("run ") + o.value(u("languages")).toVariant().toStringList().join(u(","));
        else if (type == u("sentence"))
            events << u("accept %1 %2").arg(n).arg(o.value(u("heard")).toString());
        else if (type == u("shown"))
            events << u("show %1 %2 %3").arg(n).arg(o.value(u("language")).toString(), o.value(u("text")).toString());
        else if (type == u("skipped"))
            events << u("skip %1 %2 %3").arg(n).arg(o.value(u("language")).toString(), o.value(u("why")).toString());
        else if (type == u("end"))
            events << u("end");
    }
    return events;
}

// The body of a GET on the phones' server; empty unless it answered 200.
QByteArray fetch(quint16 port, const QString& path)
{
    QNetworkAccessManager net;
    std::unique_ptr<QNetworkReply> reply(
        net.get(QNetworkRequest(QUrl(u("http://127.0.0.1:%1%2").arg(port).arg(path)))));
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 5000))
        return {};
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200 ? reply->readAll() : QByteArray();
}

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

// The hub with its real outlets (the hall's page, the record in a folder, the phones' server with phones on
// the loopback, the publisher on a three-server cluster) through scripted runs: each outlet sees the same
// captions in the same order, the original from the heard sentence where the run releases none.
class TestHub : public QObject {
    Q_OBJECT

    NatsCluster cluster;

private Q_SLOTS:
    void initTestCase() { QVERIFY(cluster.start()); }

    void everyOutletSeesTheSameRun_data()
    {
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<QString>("second"); // the hall's second language; empty for one
        QTest::addColumn<QList<Step>>("script");
        QTest::newRow("the hall's language, the original from what was heard")
            << QStringList{u("English")} << QString()
            << QList<Step>{accept(0, "Hola a todos."), show(0, "English", "Hello everyone."),
                           accept(1, "Dios es fiel."), show(1, "English", "God is faithful.")};
        QTest::newRow("three languages, the original translated, one skipped")
            << QStringList{u("English"), u("Portuguese"), u("Original")} << QString()
            << QList<Step>{accept(0, "Uno."),
                           show(0, "English", "One."),
                           show(0, "Original", "Uno."),
                           show(0, "Portuguese", "Um."),
                           accept(1, "Dos."),
                           show(1, "English", "Two."),
                           skip(1, "Portuguese", "slow"),
                           show(1, "Original", "Dos."),
                           accept(2, "Tres."),
                           show(2, "Portuguese", "Três."),
                           show(2, "English", "Three."),
                           show(2, "Original", "Tres.")};
        QTest::newRow("a hall in two languages")
            << QStringList{u("English"), u("Portuguese")} << u("Portuguese")
            << QList<Step>{accept(0, "Paz."),    show(0, "Portuguese", "Paz."), show(0, "English", "Peace."),
                           accept(1, "Gracia."), show(1, "English", "Grace."),  skip(1, "Portuguese", "failed")};
    }
    void everyOutletSeesTheSameRun()
    {
        QFETCH(QStringList, languages);
        QFETCH(QString, second);
        QFETCH(QList<Step>, script);
        static int runs = 0;
        const qint64 started = 1'800'000'000'000 + 1000 * ++runs;

        QTemporaryDir records;
        CaptionStyle style;
        style.second = second;
        RunHub hub(style);
        QVERIFY(hub.phones().start(QHostAddress::LocalHost, 0));
        Witness witness;
        hub.addOutlet(&witness);
        QList<std::pair<Caption, bool>> onPage;
        hub.captionReleased.subscribe([&](const Caption& caption, bool hall, bool secondHalf) {
            if (hall || secondHalf)
                onPage.append({caption, hall});
        });

        LiveEngine::Options options;
        options.language = u("es");
        options.target = languages.first();
        options.alsoTranslate = languages.mid(1);
        hub.startRun(options, records.path(), {}, targetOf(cluster), started);
        const RunLanguages& run = hub.languages();
        std::map<QString, std::unique_ptr<Phone>> phones;
        for (const ListenerLanguage& offered : run.offered) {
            auto phone = std::make_unique<Phone>(hub.phones().port());
            QVERIFY(phone->follow(offered.id, -1));
            phones[offered.id] = std::move(phone);
        }
        QTRY_COMPARE(hub.phones().listeners().size(), qsizetype(run.offered.size()));

        // What each language should show, in order: the original from the heard sentence when no language
        // of the run is the original.
        std::map<QString, QStringList> expected;
        for (const Step& step : script) {
            if (step.kind == Step::Accept) {
                hub.accepted({step.sentence, step.text, step.text, started + 10}, started + 20);
                if (run.originalFromHeard)
                    expected[originalLanguage()] << step.text;
            } else if (step.kind == Step::Show) {
                hub.released({step.language, step.sentence, step.text, 1.0}, started + 30);
                expected[step.language] << step.text;
            } else {
                hub.skipped(step.sentence, step.language, reasonOf(step.text), started + 40);
            }
        }
        hub.endRun(started + 50);

        // The witness heard the script as it was told, the service's state around it; the record wrote the
        // same, line for line.
        QStringList told{u("run ") + run.translated.join(u(","))};
        for (const Step& step : script)
            told << (step.kind == Step::Accept ? u("accept %1 %2").arg(step.sentence).arg(step.text)
                     : step.kind == Step::Show ? u("show %1 %2 %3").arg(step.sentence).arg(step.language, step.text)
                                               : u("skip %1 %2 %3").arg(step.sentence).arg(step.language, step.text));
        told << u("end");
        QCOMPARE(recordEvents(hub.record().path()), told);
        told.insert(1, u("state live"));
        told << u("state ended");
        QCOMPARE(witness.seen, told);

        // Each phone and each of the cluster's subjects has its language's captions in order.
        for (const auto& [language, texts] : expected) {
            QVERIFY2(phones.count(language), qPrintable(language));
            QTRY_COMPARE(phones[language]->texts, texts);
            StreamReader stream(cluster, 1, u("lumora.captions.%1.%2").arg(started).arg(subjectToken(language)));
            QVERIFY2(stream.problem.isEmpty(), qPrintable(stream.problem));
            QStringList published;
            for (const QJsonObject& caption : stream.messages(1500, texts.size()))
                published << caption.value(u("text")).toString();
            QCOMPARE(published, texts);
        }

        // The hall's page has the hall's language and the second half its own, in the order they came.
        QStringList hall;
        QStringList half;
        for (const auto& [caption, onHall] : onPage)
            (onHall ? hall : half) << caption.text;
        QCOMPARE(hall, expected[run.translated.first()]);
        QCOMPARE(hub.page().lines(), hall);
        QCOMPARE(hub.page().secondLanguageLines(), second.isEmpty() ? QStringList() : expected[second]);
    }

    // Random runs of captions, corrections, retractions (some undone, at once or later), pauses and hidings
    // in three languages, one of them the hall's second half: afterwards the hall's page, every phone (one of
    // them back after a drop, one joining at the end), the record's text, the cluster's stream and the text
    // the phones download all hold the same last texts in the same order.
    void randomRunsEndTheSameEverywhere_data()
    {
        QTest::addColumn<quint32>("seed");
        for (const quint32 seed : {1u, 7u, 2026u})
            QTest::newRow(qPrintable(u("seed %1").arg(seed))) << seed;
    }
    void randomRunsEndTheSameEverywhere()
    {
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        const qint64 started = 1'850'000'000'000 + qint64(seed) * 1000;
        QTemporaryDir records;
        CaptionStyle style;
        style.size = CaptionStyle::minSize; // every line stays on the page
        style.second = u("Portuguese");
        RunHub hub(style);
        QVERIFY(hub.phones().start(QHostAddress::LocalHost, 0));
        Witness witness;
        hub.addOutlet(&witness);
        LiveEngine::Options options;
        options.language = u("es");
        options.target = u("English");
        options.alsoTranslate = {u("Portuguese")};
        const QStringList languages{u("English"), u("Portuguese"), originalLanguage()};
        std::map<QString, std::unique_ptr<Phone>> phones;
        // One opened before the run, as a phone scanning the invitation on the hall does.
        phones[u("English")] = std::make_unique<Phone>(hub.phones().port());
        QTRY_COMPARE(phones[u("English")]->states, QStringList{u("waiting")});
        hub.startRun(options, records.path(), {}, targetOf(cluster), started);
        for (const QString& language : languages) {
            if (!phones.count(language))
                phones[language] = std::make_unique<Phone>(hub.phones().port());
            QVERIFY(phones[language]->follow(language, -1));
        }
        auto away = std::make_unique<Phone>(hub.phones().port()); // drops halfway and comes back at the end
        QVERIFY(away->follow(u("English"), -1));
        QTRY_COMPARE(hub.phones().listeners().value(u("English")), 2);

        std::map<QString, std::map<int, QString>> expected; // each language's last texts
        std::map<QString, qsizetype> published;             // each language's messages on the cluster
        const auto live = [&](const QString& language) {
            QList<int> shown;
            for (const auto& [n, text] : expected[language])
                shown << n;
            return shown;
        };
        const auto values = [](const std::map<int, QString>& texts) {
            QStringList list;
            for (const auto& [n, text] : texts)
                list << text;
            return list;
        };
        bool paused = false;
        bool hidden = false;
        int next = 0;
        // Sentences taken back and not yet undone, with each language's text before.
        std::map<int, std::map<QString, QString>> takenBack;
        const auto undo = [&](int n, qint64 at) {
            QVERIFY(hub.restore(n, at));
            QVERIFY(!hub.restore(n, at));
            for (const auto& [language, text] : takenBack[n]) {
                expected[language][n] = text;
                ++published[language];
            }
            takenBack.erase(n);
        };
        for (int step = 0; step < 60; ++step) {
            const qint64 at = started + 100 + step;
            const int roll = int(random.bounded(100));
            if (step == 30) {
                QTRY_COMPARE(away->showing(), values(expected[u("English")])); // caught up, then gone
                away->socket.close();
                QTRY_COMPARE(hub.phones().listeners().value(u("English")), 1);
            }
            if (roll < 40 || next == 0) {
                const int n = next++;
                const QString heard = u("Frase %1.").arg(n);
                hub.accepted({n, heard, heard, at}, at);
                expected[originalLanguage()][n] = heard;
                ++published[originalLanguage()];
                for (const QString& language : {u("English"), u("Portuguese")}) {
                    if (language == u("Portuguese") && random.bounded(10) == 0) {
                        hub.skipped(n, language, SkipReason::Slow, at);
                        continue;
                    }
                    const QString text = language.left(2) + u(": sentence %1.").arg(n);
                    hub.released({language, n, text, 1.0}, at);
                    expected[language][n] = text;
                    ++published[language];
                }
            } else if (roll < 65) {
                const QString& language = languages.at(random.bounded(3));
                const QList<int> shown = live(language);
                if (shown.isEmpty())
                    continue;
                const int n = shown.at(random.bounded(int(shown.size())));
                const QString text = language.left(2) + u(": corrected %1 at %2.").arg(n).arg(step);
                QVERIFY(hub.correct(n, language, text, at));
                QVERIFY(!hub.correct(n, language, text, at)); // the same text again changes nothing
                expected[language][n] = text;
                ++published[language];
            } else if (roll < 72) {
                const QList<int> shown = live(originalLanguage());
                if (shown.isEmpty())
                    continue;
                const int n = shown.at(random.bounded(int(shown.size())));
                QVERIFY(hub.retract(n, at));
                QVERIFY(!hub.retract(n, at));
                QVERIFY(!hub.correct(n, u("English"), u("too late"), at));
                hub.released({u("Portuguese"), n, u("Pt: slower than the retraction."), 1.0}, at); // shows nowhere
                for (const QString& language : languages) {
                    if (expected[language].count(n))
                        takenBack[n][language] = expected[language][n];
                    expected[language].erase(n);
                    ++published[language];
                }
                if (random.bounded(3) == 0)
                    undo(n, at); // the operator's undo at once
            } else if (roll < 77) {
                if (takenBack.empty())
                    continue;
                undo(std::next(takenBack.begin(), random.bounded(int(takenBack.size())))->first, at);
            } else if (roll < 88) {
                hub.setPaused(paused = !paused, at);
            } else {
                hub.setHidden(hidden = !hidden, at);
            }
        }
        const QString record = hub.record().path();
        hub.endRun(started + 200);

        // The hall's page: each half the last texts of its language, as many as it holds.
        for (const auto& [onPage, language] : {std::pair{hub.page().lines(), u("English")},
                                               std::pair{hub.page().secondLanguageLines(), u("Portuguese")}}) {
            const QStringList texts = values(expected[language]);
            QVERIFY(onPage.size() >= qMin<qsizetype>(texts.size(), 10));
            QCOMPARE(onPage, texts.mid(texts.size() - onPage.size()));
        }
        // The state as everyone heard it ends with the service over.
        QCOMPARE(witness.seen.filter(u("state ")).last(), u("state ended"));
        QTRY_COMPARE(phones[u("English")]->states.last(), u("ended"));

        // The phone back after its drop is sent what changed among what it had, and what it missed.
        Phone back(hub.phones().port());
        QVERIFY(back.follow(u("English"), away->last(), {}, away->lastEdit));
        for (const auto& [n, shown] : away->shown)
            back.shown[n] = shown; // what it still showed from before its drop, and what it took back
        for (const auto& [n, shown] : away->takenBack)
            back.takenBack[n] = shown;
        for (const QString& language : languages) {
            const QStringList texts = values(expected[language]);
            QTRY_COMPARE(phones[language]->showing(), texts);
            Phone late(hub.phones().port());
            QVERIFY(late.follow(language, -1));
            QTRY_COMPARE(late.showing(), texts);
            // The record's text, as the export and the phones' download make it.
            QStringList inRecord;
            for (const QString& line : transcripts::languageText(record, language).split(u'\n'))
                if (line.startsWith(QLatin1Char('[')))
                    inRecord << line.mid(11);
            QCOMPARE(inRecord, texts);
            // The cluster's stream, read as the internet page reads it.
            StreamReader stream(cluster, 2, u("lumora.captions.%1.%2").arg(started).arg(subjectToken(language)));
            QVERIFY2(stream.problem.isEmpty(), qPrintable(stream.problem));
            std::map<int, QString> read;
            const QList<QJsonObject> messages = stream.messages(3000, published[language]);
            QCOMPARE(messages.size(), published[language]);
            for (const QJsonObject& message : messages) {
                const int n = message.value(u("n")).toInt();
                if (message.value(u("type")).toString() == u("retract"))
                    read.erase(n);
                else
                    read[n] = message.value(u("text")).toString();
            }
            QCOMPARE(values(read), texts);
        }
        QTRY_COMPARE(back.showing(), values(expected[u("English")]));

        // Once the record is read, each language's text of the service can be downloaded, the same text.
        QTRY_VERIFY(phones[u("English")]->states.last() == u("ended") &&
                    !fetch(hub.phones().port(), u("/transcript?lang=English")).isEmpty());
        QCOMPARE(QString::fromUtf8(fetch(hub.phones().port(), u("/transcript?lang=English"))),
                 transcripts::languageText(record, u("English")));
        StreamReader state(cluster, 1, u("lumora.state"));
        const QList<QJsonObject> states = state.messages(1500);
        QVERIFY(!states.isEmpty());
        QCOMPARE(states.last().value(u("state")).toString(), u("ended"));
    }

    // The program closing in the middle of a run: the record ends, and the phones and the cluster hear that
    // the service is over before the phones' server lets them go.
    void closingEndsTheService()
    {
        QTemporaryDir records;
        CaptionStyle style;
        const qint64 started = 1'860'000'000'000;
        auto hub = std::make_unique<RunHub>(style);
        QVERIFY(hub->phones().start(QHostAddress::LocalHost, 0));
        Phone phone(hub->phones().port());
        LiveEngine::Options options;
        options.language = u("es");
        hub->startRun(options, records.path(), {}, targetOf(cluster), started);
        QVERIFY(phone.follow(u("English"), -1));
        hub->released({u("English"), 0, u("Welcome."), 1.0}, started + 10);
        QTRY_COMPARE(phone.texts, QStringList{u("Welcome.")});
        // A publisher that has kept up, as on a Sunday: what is left to tell goes out as the program closes.
        QTRY_VERIFY_WITH_TIMEOUT(hub->cluster()->state().published >= 3 && hub->cluster()->state().waiting == 0, 20000);
        const QString record = hub->record().path();
        hub.reset();
        QTRY_VERIFY(phone.socket.state() == QAbstractSocket::UnconnectedState);
        QCOMPARE(phone.states, (QStringList{u("live"), u("ended")}));
        QCOMPARE(recordEvents(record).last(), u("end"));
        StreamReader state(cluster, 0, u("lumora.state"));
        const QList<QJsonObject> states = state.messages(1500);
        QVERIFY(!states.isEmpty());
        QCOMPARE(states.last().value(u("state")).toString(), u("ended"));
        QCOMPARE(states.last().value(u("run")).toDouble(), double(started));
    }

    // A run that ends straight after a burst of captions in ten languages: its record is whole on the disk
    // when endRun returns, and the text the phones download holds its last sentence in every language.
    void runEndsWithItsRecordWhole()
    {
        QTemporaryDir records;
        CaptionStyle style;
        const qint64 started = 1'870'000'000'000;
        RunHub hub(style);
        QVERIFY(hub.phones().start(QHostAddress::LocalHost, 0));
        LiveEngine::Options options;
        options.language = u("es");
        options.target = u("English");
        options.alsoTranslate = {u("Spanish"), u("Portuguese"), u("French"),  u("Korean"), u("Chinese"),
                                 u("Arabic"),  u("German"),     u("Italian"), u("Russian")};
        hub.startRun(options, records.path(), {}, std::nullopt, started);
        const QStringList languages = hub.languages().translated;
        QCOMPARE(languages.size(), 10);
        const int sentences = 400;
        for (int n = 0; n < sentences; ++n) {
            const QString heard = u("Frase %1.").arg(n);
            hub.accepted({n, heard, heard, started + n}, started + n);
            for (const QString& language : languages)
                hub.released({language, n, language + u(" %1.").arg(n), 1.0}, started + n);
        }
        const QString record = hub.record().path();
        hub.endRun(started + sentences);
        const QStringList events = recordEvents(record); // read at once: nothing may be on its way still
        QCOMPARE(events.size(), 1 + sentences * (1 + int(languages.size())) + 1);
        QCOMPARE(events.last(), u("end"));
        QCOMPARE(events.at(events.size() - 2), u("show %1 %2 %2 %1.").arg(sentences - 1).arg(languages.last()));
        for (const QString& language : languages + QStringList{originalLanguage()}) {
            const QString path = u("/transcript?lang=") + QString::fromUtf8(QUrl::toPercentEncoding(language));
            QTRY_VERIFY(!fetch(hub.phones().port(), path).isEmpty());
            const QString text = QString::fromUtf8(fetch(hub.phones().port(), path));
            const QString last = language == originalLanguage() ? u("Frase %1.").arg(sentences - 1)
                                                                : language + u(" %1.").arg(sentences - 1);
            QVERIFY2(text.endsWith(last + u("\n")), qPrintable(language + u(": ") + text.right(80)));
        }
    }

    // Languages as the outlets are told them: worked out once, with the original always offered.
    void runLanguages()
    {
        LiveEngine::Options options;
        options.language = u("es");
        options.target = u("English");
        options.alsoTranslate = {u("Portuguese"), u("english")};
        const RunLanguages languages = RunLanguages::of(options);
        QCOMPARE(languages.translated, (QStringList{u("English"), u("Portuguese")}));
        QVERIFY(languages.originalFromHeard);
        QCOMPARE(languages.offered.size(), 3);
        QCOMPARE(languages.offered[1], (ListenerLanguage{u("Portuguese"), u("pt"), u("Portugués"), u("Portuguese")}));
        QCOMPARE(languages.offered[2], (ListenerLanguage{u("Original"), u("es"), u("Español"), u("Spanish")}));
        options.alsoTranslate = {u("Original")};
        QVERIFY(!RunLanguages::of(options).originalFromHeard);
    }

    // The controller is the one door: every event of the engine and of the run reaches its subscribers in
    // the order it happened, and a run the engine ended itself (a refused key) ends for the outlets too.
    void controllerTellsEveryEvent()
    {
        ServiceEndpoint nowhere;
        nowhere.host = u("127.0.0.1");
        nowhere.port = 9;
        const CaptionStyle style;
        RunController run(nowhere, style);
        QStringList told;
        run.runStarted.subscribe([&](const RunOptions& options) { told << u("started ") + options.target; });
        run.status.subscribe([&](const StatusReport& report) { told << u("status %1").arg(int(report.kind)); });
        run.heard.subscribe([&](const QString& text) { told << u("heard ") + text; });
        run.captionShown.subscribe([&](const Caption& caption, bool onHall, bool second) {
            told << u("shown %1 %2 %3").arg(caption.text).arg(onHall).arg(second);
        });
        run.stateChanged.subscribe([&](ServiceState state) { told << u("state %1").arg(int(state)); });
        run.runEnded.subscribe([&] { told << u("ended"); });
        RunRequest request;
        request.options.apiKey = u("k");
        run.start(request);
        run.engine().onSegment(u("Dios es bueno con todos nosotros."));
        run.engine().caption({u("English"), 0, u("God is good to all of us."), 1.0});
        run.engine().stop();
        run.engine().status({Status::KeyRefused}); // as the engine tells it when it ended the run itself
        const QStringList expected = {u("status %1").arg(int(Status::Connecting)),
                                      u("state %1").arg(int(ServiceState::Live)),
                                      u("started English"),
                                      u("heard Dios es bueno con todos nosotros."),
                                      u("shown God is good to all of us. 1 0"),
                                      u("status %1").arg(int(Status::KeyRefused)),
                                      u("state %1").arg(int(ServiceState::Ended)),
                                      u("ended")};
        QCOMPARE(told, expected);
        QCOMPARE(run.page().lines(), QStringList{u("God is good to all of us.")});
        QVERIFY(!run.isRunning());
        QCOMPARE(run.state(), ServiceState::Ended);
    }
};

QTEST_MAIN(TestHub)
#include "TestHub.moc"
