// The live feed's figures for the event log's summary.
#include "net/livefigures.h"

#include <QLocale>

#include <algorithm>
#include <vector>

qint64 LiveFigures::Samples::median() const
{
    if (count == 0)
        return 0;
    // Works on a copy because nth_element reorders its range, while add() relies on the ring's
    // order to overwrite the oldest value. Until the ring is full, only its first count slots hold
    // samples.
    std::vector<qint64> sorted(values.begin(), values.begin() + count);
    // An even count takes the upper middle: 10, 20, 30, 40 gives index 2, so 30.
    const auto middle = sorted.begin() + count / 2;
    std::nth_element(sorted.begin(), middle, sorted.end());
    return *middle;
}

QString LiveFigures::text() const
{
    const auto ms = [](qint64 value) -> QString { return QString::number(value) + QStringLiteral(" ms"); };
    return QStringLiteral("%1 answers, %2 failures; answer time median %3, largest %4; interval median %5, largest "
                          "%6; %7")
        .arg(QString::number(m_answers), QString::number(m_failures), ms(m_answerMs.median()), ms(m_answerMs.largest),
            ms(m_intervalMs.median()), ms(m_intervalMs.largest),
            QLocale::c().formattedDataSize(m_bytes, 1, QLocale::DataSizeSIFormat));
}
