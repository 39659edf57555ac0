// Quote lines as the AmiBroker import and the quote table read a live answer, and the one-pass reader the live
// import uses, which must give what both rules give. The first line of the input is the watch list
// (comma-separated), the rest the answer.
#include "feed/quotelines.h"

#include <QString>

#include <cstdlib>

namespace {

bool sameEntries(const std::vector<QuoteLines::Entry>& a, const std::vector<QuoteLines::Entry>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].found != b[i].found || (a[i].found && (a[i].ltp != b[i].ltp || a[i].ltq != b[i].ltq)))
            return false;
    }
    return true;
}

} // namespace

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

    // The live import's reader: one pass, the same lines and entries as the two rules.
    const QuoteLines::Reading reading = QuoteLines::read(answer, watched);
    if (reading.importLines != imported || !sameEntries(reading.entries, entries))
        std::abort();
    // Its buffers kept from an earlier answer (the first half of this one) change nothing.
    QuoteLines::Reading kept;
    QuoteLines::read(answer.left(answer.size() / 2), watched, kept);
    QuoteLines::read(answer, watched, kept);
    if (kept.importLines != imported || !sameEntries(kept.entries, entries))
        std::abort();
    std::vector<QuoteLines::Entry> into;
    QuoteLines::tableEntries(answer.left(answer.size() / 2), watched, into);
    QuoteLines::tableEntries(answer, watched, into);
    if (!sameEntries(into, entries))
        std::abort();
    return 0;
}
