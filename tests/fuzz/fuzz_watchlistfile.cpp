// Watch-list files (.flxdList) as the Load button reads them.
#include "feed/watchlistfile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    WatchListFile::Lists lists = WatchListFile::parse(bytes);
    if (WatchListFile::isPaired(lists)) {
        WatchListFile::dropUnknownExchanges(lists.symbols, lists.exchanges);
        if (!WatchListFile::isPaired(lists))
            std::abort();
    }
    if (!lists.symbols.isEmpty() && WatchListFile::isPaired(lists)) {
        // What the program saves from a loaded list reads back as the same list ("#" alone is the empty one).
        const WatchListFile::Lists again = WatchListFile::parse(WatchListFile::format(lists.symbols, lists.exchanges));
        if (again.symbols != lists.symbols || again.exchanges != lists.exchanges)
            std::abort();
    }
    return 0;
}
