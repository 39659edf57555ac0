// AmiBroker import definitions, and data files read through a definition that parsed: the stand-in's two
// readers of a data line (in place for ASCII lines, parseLine() for the rest) must read every line alike.
#include "standin/importformat.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

bool sameNumber(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool same(const QuoteValues& a, const QuoteValues& b)
{
    return sameNumber(a.open, b.open) && sameNumber(a.high, b.high) && sameNumber(a.low, b.low)
        && sameNumber(a.close, b.close) && sameNumber(a.volume, b.volume) && sameNumber(a.openInt, b.openInt);
}

bool same(const ImportDefinition::Record& r, const ImportDefinition::Quote& q)
{
    const QByteArray ticker = r.ticker.toUtf8();
    int year = 0;
    int month = 0;
    int day = 0;
    r.date.getDate(&year, &month, &day);
    return std::string_view(ticker.constData(), static_cast<size_t>(ticker.size())) == q.ticker && year == q.year
        && month == q.month && day == q.day && r.time.isValid() == q.hasTime
        && (!q.hasTime || (r.time.hour() == q.hour && r.time.minute() == q.minute && r.time.second() == q.second))
        && same(r.values, q.values);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    // The input is a definition and, after a line "%%", a data file for it.
    const int split = text.indexOf("\n%%\n");
    const QByteArray definitionText = split < 0 ? text : text.left(split);
    const QByteArray dataText = split < 0 ? text : text.mid(split + 4);
    QString error;
    const std::optional<ImportDefinition> definition = ImportDefinition::parse(definitionText, &error);
    if (!definition)
        return 0;
    definition->parseData(dataText);

    // Every line through parseLine(), as the file is cut into lines and the skipped ones left out.
    std::vector<ImportDefinition::Record> expected;
    int at = 0;
    for (int lineNo = 0; at < dataText.size(); ++lineNo) {
        const int lf = dataText.indexOf('\n', at);
        const int lineEnd = lf < 0 ? dataText.size() : lf;
        const QByteArray line = dataText.mid(at, lineEnd - at);
        at = lf < 0 ? dataText.size() : lf + 1;
        if (lineNo < definition->skipLines())
            continue;
        // With its size: the QByteArray overload of fromUtf8 would stop at a NUL, which the line may hold.
        const QString decoded = QString::fromUtf8(line.constData(), line.size());
        if (const std::optional<ImportDefinition::Record> record = definition->parseLine(decoded))
            expected.push_back(*record);
    }
    size_t next = 0;
    definition->readData(dataText, [&](const ImportDefinition::Quote& quote) {
        if (next >= expected.size() || !same(expected[next], quote))
            std::abort();
        ++next;
    });
    if (next != expected.size())
        std::abort();
    return 0;
}
