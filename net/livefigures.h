#pragma once

// The live feed's figures over one period, for the event log's summary.
#include <QString>
#include <QtGlobal>

#include <array>

// The live feed's figures over one period, for the event log's summary: the live downloader feeds each answer's
// time, size and distance from the answer before, and each failure; a timer reads them out and starts a new
// period. Feeding costs a few stores and never allocates.
class LiveFigures {
public:
    // sinceLastMs: from the answer before to this one; below 0 for the first answer.
    void answered(qint64 answerMs, qint64 bytes, qint64 sinceLastMs)
    {
        ++m_answers;
        m_bytes += bytes;
        m_answerMs.add(answerMs);
        if (sinceLastMs >= 0)
            m_intervalMs.add(sinceLastMs);
    }
    void failed() { ++m_failures; }

    // "857 answers, 2 failures; answer time median 12 ms, largest 340 ms; interval median 702 ms, largest 5100 ms;
    // 40.2 MB". The medians are of the last samples kept (more than ten minutes of answers at 700 ms).
    QString text() const;
    qint64 answers() const { return m_answers; }
    qint64 failures() const { return m_failures; }
    void reset() { *this = LiveFigures(); }

private:
    struct Samples {
        static constexpr int kept = 2048;
        std::array<qint64, kept> values {};
        int count = 0; // how many were added, up to kept
        int next = 0;
        qint64 largest = 0;
        void add(qint64 value)
        {
            values[static_cast<size_t>(next)] = value;
            next = (next + 1) % kept;
            count = qMin(count + 1, kept);
            largest = qMax(largest, value);
        }
        qint64 median() const;
    };

    qint64 m_answers = 0;
    qint64 m_failures = 0;
    qint64 m_bytes = 0;
    Samples m_answerMs;
    Samples m_intervalMs;
};
