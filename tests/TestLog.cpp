#include "app/Log.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <thread>
#include <vector>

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
        norva::Clock::setForTesting([this] { return nowMs; });
        gst_init(nullptr, nullptr);
        gst_debug_set_default_threshold(GST_LEVEL_WARNING);
        gst_debug_remove_log_function(gst_debug_log_default);
        gst_debug_add_log_function(gstLogToFile, nullptr, nullptr);
        category = _gst_debug_category_new("lumoratest", 0, "test category");
    }

    void init() { QFile::remove(logPath()); }

    void pathIsInAppData()
    {
        QVERIFY(logPath().endsWith(QStringLiteral("/VeloraArvel/NorvaSuite/Lumora.log")));
        QCOMPARE(logPath(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                                QStringLiteral("/Lumora.log"));
    }

    void lineFormat()
    {
        nowMs = QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7, 42)).toMSecsSinceEpoch();
        logLine(QString::fromUtf8("Oído: Dios es bueno"));
        logLine(QStringLiteral("dos\nrenglones"));
        QCOMPARE(lines(), QStringList({QString::fromUtf8("2026-03-01 09:05:07.042  Oído: Dios es bueno"),
                                       QStringLiteral("2026-03-01 09:05:07.042  dos"), QStringLiteral("renglones")}));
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
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < 50; ++i)
                    logLine(QStringLiteral("hilo %1 linea %2 ").arg(t).arg(i) + QString(200, QLatin1Char('x')));
            });
        for (auto& thread : threads)
            thread.join();
        const QStringList all = lines();
        QCOMPARE(all.size(), 400);
        const QRegularExpression whole(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  hilo \\d linea "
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
