// Shows a stream of progress reports on a bar at most every 100 ms, ending on the last report.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QProgressBar;

// A report that comes sooner than 100 ms after the last one shown is held, and the latest held one is shown when
// the 100 ms are over. A held report is dropped when something else has set the bar's text meanwhile ("Backfill
// Done"), so the bar keeps that text.
class ProgressThrottle : public QObject {
    Q_OBJECT
public:
    static constexpr int intervalMs = 100;

    explicit ProgressThrottle(QProgressBar* bar, QObject* parent = nullptr);

    void show(int value, const QString& format);

private:
    void apply();

    QPointer<QProgressBar> m_bar;
    QTimer m_timer;
    QElapsedTimer m_sinceShown; // invalid before the first report
    QString m_shownFormat;
    int m_value = 0;
    QString m_format;
};
