// How long sifting a 32 MiB backfill answer holds the thread: one symbol's lines alone (read only), and with
// every other line another symbol's (read and a copy written). Figures only; nothing is asserted about time.
#include "feed/symbollines.h"

#include "support/testfiles.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

class bench_sift : public QObject {
    Q_OBJECT
private slots:
    void sift32MiB();
};

void bench_sift::sift32MiB()
{
    QTemporaryDir dir;
    for (const bool mixed : { false, true }) {
        QByteArray text;
        text.reserve((32 << 20) + 64);
        for (int i = 0; text.size() < (32 << 20); ++i) {
            text += (mixed && i % 2 ? "TCS" : "RELIANCE");
            text += ",20261217,09:15:00,2450.10,2452.00,2449.50,2451.75,18250,0\n";
        }
        const QString path = dir.filePath(QStringLiteral("answer.txt"));
        QVERIFY(writeFile(path, text));
        double best = 1e9;
        qint64 dropped = 0;
        for (int round = 0; round < 5; ++round) {
            QElapsedTimer clock;
            clock.start();
            const SymbolLines::Sifted sifted
                = SymbolLines::siftFile(path, QStringLiteral("RELIANCE"), dir.filePath(QStringLiteral("copy.txt")));
            best = qMin(best, clock.nsecsElapsed() / 1e6);
            QVERIFY(sifted.ok);
            dropped = sifted.dropped;
        }
        std::printf("sift %d MiB, %s: best of 5 %.1f ms (%lld lines dropped; the live tick is 700 ms)\n",
            int(text.size() >> 20), mixed ? "half another symbol's" : "one symbol alone", best,
            static_cast<long long>(dropped));
    }
    std::fflush(stdout);
}

QTEST_GUILESS_MAIN(bench_sift)
#include "bench_sift.moc"
