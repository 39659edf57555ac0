#pragma once

// What the backfill benchmarks measure of a real window's run beside the live feed.
#include "amibroker/livedataupdator.h"
#include "mainwindow/amibrokerlivedata2.h"
#include "net/mydownloader.h"

#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>
#include <vector>

// The value at that share of the sorted values (0.5 the median, 0.99 the 99th percentile); 0 for none.
inline double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(share * double(values.size())))];
}

// Each backfill answer's own time, from the request leaving to the answer written (the downloader's clock), the
// import after it, and the intervals between live answers while `measuring` is set.
struct RunFigures {
    std::vector<double> answerMs;
    std::vector<double> importMs;
    std::vector<double> liveGaps;
    bool measuring = false;
    QElapsedTimer liveClock;

    // Connects to the window; false when its live feed did not start or gave no first answer (whose own start-up
    // is not counted as an interval).
    bool watch(QObject* context, amibrokerlivedata2* window)
    {
        QObject::connect(window->backfillDownloader, &MyDownloader::downloadfinished, context, [this, window] {
            answerMs.push_back(window->backfillDownloader->transferClock.nsecsElapsed() / 1e6);
            m_importClock.start();
        });
        // The import runs between the answer and backfillDone().
        QObject::connect(window->importWorker, &liveDataUpdator::backfillDone, context,
            [this] { importMs.push_back(m_importClock.nsecsElapsed() / 1e6); });
        if (!QTest::qWaitFor([window] { return window->liveDownloader != nullptr; }, 5000))
            return false;
        QObject::connect(window->liveDownloader, &MyDownloader::downloadfinished, context, [this] {
            if (measuring && liveClock.isValid())
                liveGaps.push_back(liveClock.nsecsElapsed() / 1e6);
            liveClock.start();
        });
        return QTest::qWaitFor([this] { return liveClock.isValid(); }, 10000);
    }

    double answersSummed() const
    {
        double sum = 0;
        for (double ms : answerMs)
            sum += ms;
        return sum;
    }

private:
    QElapsedTimer m_importClock;
};
