// The downloader's three jobs: live quotes, an intraday backfill answer and an end-of-day archive.
#include "net/downloadjob.h"

#include "app/paths.h"

namespace {

// Every job carries the archive limits of the configuration; they hold only for an answer that is an archive.
DownloadJob withArchiveLimits(const FeroluxConfig& config)
{
    DownloadJob job;
    job.unpackedByteLimit = config.archiveUnpackedBytes;
    job.entryLimit = config.archiveEntries;
    job.unpackStallMs = config.unpackStallSeconds * 1000;
    return job;
}

} // namespace

DownloadJob DownloadJob::live(const QString& url, const FeroluxConfig& config)
{
    DownloadJob job = withArchiveLimits(config);
    job.fileName = Paths::quoteFileName;
    job.url = url;
    job.destination = Paths::dataRoot();
    job.pollMs = 700;
    job.timeoutMs = 5000;
    job.byteLimit = config.liveBytes;
    return job;
}

DownloadJob DownloadJob::intraday(const QString& url, const FeroluxConfig& config)
{
    DownloadJob job = withArchiveLimits(config);
    job.fileName = Paths::backfillFileName;
    job.url = url;
    job.destination = Paths::backfillFolder() + QLatin1Char('/');
    job.pollMs = 50;
    job.timeoutMs = 90000;
    job.byteLimit = config.backfillBytes;
    return job;
}

DownloadJob DownloadJob::endOfDay(const QString& url, const FeroluxConfig& config)
{
    DownloadJob job = withArchiveLimits(config);
    job.fileName = Paths::eodArchiveFileName;
    job.url = url;
    job.destination = Paths::backfillFolder() + QLatin1Char('/');
    job.pollMs = 10;
    job.timeoutMs = 5000000;
    job.byteLimit = config.archiveBytes;
    job.emptyDestinationFirst = true;
    return job;
}
