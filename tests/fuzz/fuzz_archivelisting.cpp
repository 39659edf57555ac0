// 7-Zip's technical listing of a downloaded archive.
#include "net/archivelisting.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray listing(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const ArchiveListing::Verdict verdict = ArchiveListing::check(listing);
    if (verdict.safe && listing.contains('\0'))
        std::abort();
    if (verdict.safe && (!verdict.reason.isEmpty() || !verdict.entry.isEmpty()))
        std::abort();
    return 0;
}
