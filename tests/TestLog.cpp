#include "audio/GstLog.h"
#include "log/Log.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <future>
#include <thread>
#include <vector>

using namespace lumora;

namespace {

GstDebugCategory* nestedCategory = nullptr;

// A value whose text form logs a GStreamer warning while it is being written: formatting a log message
// that contains it enters the log function again on the same thread.
struct Noisy {
    int unused = 0;
};

gpointer copyNoisy(gpointer p)
{
    return new Noisy(*static_cast<Noisy*>(p));
}

void freeNoisy(gpointer p)
{
    delete static_cast<Noisy*>(p);
}

gchar* serializeNoisy(const GValue*)
{
    gst_debug_log(nestedCategory, GST_LEVEL_WARNING, "nested.c", "serialize", 7, nullptr, "%s", "inner");
    return g_strdup("noisy");
}

GType noisyType()
{
    static const GType type = [] {
        const GType t = g_boxed_type_register_static("LumoraTestNoisy", copyNoisy, freeNoisy);
        static GstValueTable table{};
        table.type = t;
        table.serialize = serializeNoisy;
        gst_value_register(&table);
        return t;
    }();
    return type;
}

// Runs a shell command as it is; true when it exited with 0.
bool shell(const QString& command)
{
    QProcess process;
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command + QStringLiteral(" 2>/dev/null")});
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

// The technical log's line format and the per-location repeat suppression of GStreamer diagnostics.
class TestLog : public QObject {
    Q_OBJECT

    qint64 nowMs = 1'700'000'000'000;
    GstDebugCategory* category = nullptr;

    QStringList lines() const
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        QStringList out = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        out.removeAll(QString());
        return out;
    }

    // One GStreamer warning from file:line, through the real debug-log machinery.
    void warn(const char* file, int line, const char* text)
    {
        gst_debug_log(category, GST_LEVEL_WARNING, file, "do_thing", line, nullptr, "%s", text);
    }

    static QString message(const QString& line) { return line.mid(25); }

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VeloraArvel"));
        QCoreApplication::setApplicationName(QStringLiteral("NorvaSuite"));
        lumora::Clock::setForTesting([this] { return nowMs; });
        gst_init(nullptr, nullptr);
        sendGstLogToFile();
        category = _gst_debug_category_new("lumoratest", 0, "test category");
        nestedCategory = category;
    }

    void init() { QFile::remove(logPath()); }

    void pathIsInAppData()
    {
        QVERIFY(logPath().endsWith(QStringLiteral("/VeloraArvel/NorvaSuite/Lumora.log")));
        QCOMPARE(logPath(),
                 QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Lumora.log"));
    }

    void lineFormat()
    {
        nowMs = QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7, 42)).toMSecsSinceEpoch();
        logLine(QString::fromUtf8("Oído: Dios es bueno"));
        logLine(QStringLiteral("dos\nrenglones"));
        QCOMPARE(lines(), QStringList({QString::fromUtf8("2026-03-01 09:05:07.042  Oído: Dios es bueno"),
                                       QStringLiteral("2026-03-01 09:05:07.042  dos\\nrenglones")}));
    }

    // One event is one line, whatever it carries; the file stays whole when it cannot be written.
    void hostileWrites_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written"); // the message as the file shows it
        const QString u2028 = QString(QChar(0x2028));
        QTest::newRow("forged line") << "text"
                                     << QString::fromUtf8("ok\n2026-01-01 00:00:00.000  UI: API key guardada.")
                                     << QString::fromUtf8("ok\\n2026-01-01 00:00:00.000  UI: API key guardada.");
        QTest::newRow("carriage return, tab") << "text"
                                              << "a\r\nb\tc"
                                              << "a\\r\\nb\\tc";
        QTest::newRow("NUL") << "text" << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << "a\\x{0}b";
        QTest::newRow("ESC, BEL, BS, DEL") << "text"
                                           << "\x1b[31mred\x07\x08\x7f"
                                           << "\\x{1B}[31mred\\x{7}\\x{8}\\x{7F}";
        QTest::newRow("line separator") << "text" << QString(QStringLiteral("a") + u2028 + QStringLiteral("b"))
                                        << "a\\x{2028}b";
        QTest::newRow("backslash and accents kept")
            << "text" << QString::fromUtf8("C:\\Música\\sermón.wav") << QString::fromUtf8("C:\\Música\\sermón.wav");
        QTest::newRow("over-long") << "text" << QString(maxLogMessageChars + 10, QLatin1Char('x'))
                                   << QString(QString(maxLogMessageChars, QLatin1Char('x')) +
                                              QString::fromUtf8(" [… 10 caracteres más]"));
        QTest::newRow("re-entrant GStreamer message") << "nested" << QString() << QString();
        QTest::newRow("torn last line") << "torn" << QString() << QString();
        QTest::newRow("full disk") << "full" << QString() << QString();
        QTest::newRow("read-only folder") << "read-only" << QString() << QString();
    }
    void hostileWrites()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(QString, written);
        QStringList told;
        setLogTroubleHandler([&told](const QString& path) { told.append(path); });
        const auto forget = qScopeGuard([] { setLogTroubleHandler({}); });

        if (kind == QLatin1String("text")) {
            logLine(text);
            QCOMPARE(lines().size(), 1);
            QCOMPARE(message(lines().first()), written);
        } else if (kind == QLatin1String("nested")) {
            // The message's text is made inside the log function, and making it logs again.
            GstStructure* s = gst_structure_new_empty("outer");
            GValue value = G_VALUE_INIT;
            g_value_init(&value, noisyType());
            Noisy noisy;
            g_value_set_boxed(&value, &noisy);
            gst_structure_take_value(s, "field", &value);
            auto done = std::async(std::launch::async, [this, s] {
                gst_debug_log(category, GST_LEVEL_WARNING, "outer.c", "describe", 3, nullptr, "%" GST_PTR_FORMAT,
                              static_cast<gpointer>(s));
            });
            if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
                qFatal("the log waits on itself");
            gst_structure_free(s);
            const QStringList all = lines();
            QCOMPARE(all.size(), 2);
            QCOMPARE(message(all.at(0)), QStringLiteral("GST 2 lumoratest nested.c:7 serialize : inner"));
            QVERIFY2(message(all.at(1)).startsWith(QStringLiteral("GST 2 lumoratest outer.c:3 describe : outer")),
                     qPrintable(all.at(1)));
        } else if (kind == QLatin1String("torn")) {
            QFile file(logPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("2026-03-01 09:05:07.042  cut mid-wo");
            file.close();
            logLine(QStringLiteral("next start"));
            QCOMPARE(message(lines().last()), QStringLiteral("next start"));
            QCOMPARE(lines().size(), 2);
        } else {
            // A tiny file system of our own; root can mount one, others skip.
            QTemporaryDir dir;
            const QString mountPoint = dir.filePath(QStringLiteral("fs"));
            QVERIFY(QDir().mkpath(mountPoint));
            if (!shell(QStringLiteral("mount -t tmpfs -o size=64k tmpfs '%1'").arg(mountPoint)))
                QSKIP("cannot mount a small file system here");
            const auto unmount = qScopeGuard([mountPoint] { shell(QStringLiteral("umount '%1'").arg(mountPoint)); });
            const QByteArray saved = qgetenv("XDG_DATA_HOME");
            const auto restore = qScopeGuard([saved] { qputenv("XDG_DATA_HOME", saved); });
            qputenv("XDG_DATA_HOME", mountPoint.toUtf8());
            QVERIFY(QDir().mkpath(QFileInfo(logPath()).absolutePath()));
            if (kind == QLatin1String("read-only")) {
                QVERIFY(shell(QStringLiteral("mount -o remount,ro '%1'").arg(mountPoint)));
                logLine(QStringLiteral("lost"));
                logLine(QStringLiteral("lost too"));
                QVERIFY(!QFile::exists(logPath()));
            } else {
                const QString chunk = QString(1000, QLatin1Char('y'));
                for (int i = 0; i < 200; ++i)
                    logLine(QStringLiteral("line %1 ").arg(i) + chunk);
                const QStringList all = lines();
                QVERIFY(all.size() > 10 && all.size() < 200);
                const QRegularExpression whole(QStringLiteral("^\\S+ \\S+  line \\d+ y{1000}$"));
                for (const QString& l : all)
                    QVERIFY2(whole.match(l).hasMatch(), qPrintable(l.left(60)));
                QFile file(logPath());
                QVERIFY(file.open(QIODevice::ReadOnly));
                QVERIFY(file.readAll().endsWith('\n'));
            }
            QCOMPARE(told, QStringList{logPath()}); // once, however many lines were lost
        }
    }

    void gstLineFormat()
    {
        warn("gstfoo.c", 10, "100% of %1 lost");
        QCOMPARE(lines().size(), 1);
        QCOMPARE(message(lines().first()), QStringLiteral("GST 2 lumoratest gstfoo.c:10 do_thing : 100% of %1 lost"));
    }

    // Twelve in ten seconds write five; the thirteenth 70 s after the first reports the seven it skipped.
    void repeatsAreSummarised()
    {
        const qint64 start = nowMs = 1'800'000'000'000;
        for (int i = 0; i < 12; ++i) {
            nowMs = start + i * 800;
            warn("gstbar.c", 120, i % 2 ? "odd" : "even"); // different texts share one budget
        }
        QCOMPARE(lines().size(), 5);
        warn("gstother.c", 120, "another place"); // another location has its own budget
        QCOMPARE(lines().size(), 6);

        nowMs = start + 70'000;
        warn("gstbar.c", 120, "again");
        const QStringList all = lines();
        QCOMPARE(all.size(), 8);
        QCOMPARE(message(all.at(6)), QStringLiteral("GST (7 repeticiones omitidas de gstbar.c:120)"));
        QCOMPARE(message(all.at(7)), QStringLiteral("GST 2 lumoratest gstbar.c:120 do_thing : again"));
    }

    // The window is "more than 59 seconds": at 59 s a message still counts in the old window.
    void windowEdge_data()
    {
        QTest::addColumn<int>("secondsLater");
        QTest::addColumn<int>("linesWritten");
        QTest::newRow("59 s: same window, suppressed") << 59 << 5;
        QTest::newRow("60 s: new window, summary and line") << 60 << 7;
    }
    void windowEdge()
    {
        QFETCH(int, secondsLater);
        QFETCH(int, linesWritten);
        static int line = 500;
        ++line;
        const qint64 start = nowMs = 1'900'000'000'000 + line * 1'000'000LL;
        for (int i = 0; i < 6; ++i)
            warn("edge.c", line, "x");
        nowMs = start + secondsLater * 1000;
        warn("edge.c", line, "x");
        QCOMPARE(lines().size(), linesWritten);
    }

    void fiveThenSilenceWritesNoSummary()
    {
        const qint64 start = nowMs = 2'000'000'000'000;
        for (int i = 0; i < 5; ++i)
            warn("quiet.c", 1, "x");
        nowMs = start + 120'000;
        warn("quiet.c", 1, "x");
        const QStringList all = lines();
        QCOMPARE(all.size(), 6);
        QVERIFY(!all.last().contains(QStringLiteral("omitidas")));
    }

    // Streaming threads log concurrently; every line must arrive whole.
    void threadsNeverInterleave()
    {
        std::vector<std::thread> threads;
        threads.reserve(8);
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < 50; ++i)
                    logLine(QStringLiteral("hilo %1 linea %2 ").arg(t).arg(i) + QString(200, QLatin1Char('x')));
            });
        for (auto& thread : threads)
            thread.join();
        const QStringList all = lines();
        QCOMPARE(all.size(), 400);
        const QRegularExpression whole(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  hilo \\d linea "
                           "\\d+ x{200}$"));
        for (const QString& l : all)
            QVERIFY2(whole.match(l).hasMatch(), qPrintable(l));
    }

    void unwritableFolderReturnsNormally()
    {
        // A regular file where the log folder's parent should be: neither mkpath nor open can succeed.
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("blocker/data")).toUtf8());
        logLine(QStringLiteral("lost"));
        warn("lost.c", 1, "lost");
        QVERIFY(!QFile::exists(logPath()));
        qputenv("XDG_DATA_HOME", saved);
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "TestLog.moc"
