// Quote lines as the AmiBroker import and the quote table read a live answer. The first line of the input is
// the watch list (comma-separated), the rest the answer.
#include "feed/quotelines.h"

#include <QString>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const int newline = input.indexOf('\n');
    const QByteArray watchLine = newline < 0 ? input : input.left(newline);
    const QByteArray answer = newline < 0 ? QByteArray() : input.mid(newline + 1);
    const QStringList symbols = QString::fromUtf8(watchLine).split(QLatin1Char(','));
    const QuoteLines::Watched watched(symbols);

    const QByteArray imported = QuoteLines::importLines(answer, watched);
    // Nothing is invented: the import never grows the answer.
    if (imported.size() > answer.size() + answer.count('\n') + 1)
        std::abort();

    const std::vector<QuoteLines::Entry> entries = QuoteLines::tableEntries(answer, watched);
    if (static_cast<int>(entries.size()) != watched.nameCount())
        std::abort();
    const char* begin = answer.constData();
    const char* end = begin + answer.size();
    for (const QuoteLines::Entry& entry : entries) {
        if (!entry.found)
            continue;
        // The fields point into the answer itself.
        for (const QLatin1String& field : { entry.ltp, entry.ltq }) {
            if (field.size() > 0 && (field.data() < begin || field.data() + field.size() > end))
                std::abort();
        }
    }
    return 0;
}
