#pragma once

#include "app/config.h"

#include <QString>

// One job of a downloader, handed over at once with MyDownloader::take(): the file the answer goes to, the URL,
// the folder an archive is unpacked into, the method, the polling tick and time-out, and the limits that hold.
struct DownloadJob {
    QString fileName; // in the data root
    QString url;
    QString destination; // forward slashes
    int method = 0; // 0 GET, anything else POST
    int pollMs = 0;
    int timeoutMs = 0;
    qint64 byteLimit = 0; // 0: none
    // The destination holds nothing but this job's archives (end of day only); the unpacked size, entry count and
    // stall limits that hold when the answer is an archive.
    bool emptyDestinationFirst = false;
    qint64 unpackedByteLimit = 0;
    int entryLimit = 0;
    int unpackStallMs = 0;

    // The live quotes: "rt.txt" in the data root, polled every 700 ms, aborted after 5 s.
    static DownloadJob live(const QString& url, const FeroluxConfig& config);
    // One intraday backfill answer: "autobackfill.txt", a 50 ms tick, a 90 s time-out.
    static DownloadJob intraday(const QString& url, const FeroluxConfig& config);
    // One end-of-day archive: "backfilldata.zip" unpacked into the Backfill folder, a 10 ms tick, a
    // 5,000,000 ms time-out.
    static DownloadJob endOfDay(const QString& url, const FeroluxConfig& config);
};
