#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// The live answer as the quote table reads it.
//
// The answer is taken as single bytes up to its first NUL and split at LF; the piece after the final LF is
// ignored. A line containing "Failed" is a failure notice and is skipped. Every other line is a record of
// comma-separated fields: 2nd the symbol, 5th the last traded price, 6th the last traded quantity. A line with
// fewer than six fields carries no price and quantity and is skipped. A carriage return ending a line is not
// part of its last field. When a symbol has several records, the first one counts.
namespace QuoteText {

struct Entry {
    QString ltp;
    QString ltq;
};

QHash<QString, Entry> parse(const QByteArray& answer);

} // namespace QuoteText
