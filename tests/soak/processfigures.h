#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <malloc.h>

// This process's resident memory and open descriptors, as the kernel reports them, and the heap its allocations
// hold, as the C library reports it. Resident memory that grows while the heap in use stays is the allocator
// keeping freed pages, not memory still held.
struct ProcessFigures {
    double residentMb = 0;
    double heapInUseMb = 0;
    int openDescriptors = 0;
    QStringList descriptorTargets; // what each open descriptor refers to ("socket:[123]", a path ...), sorted

    static ProcessFigures now()
    {
        ProcessFigures figures;
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("VmRSS:"))
                    figures.residentMb = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
        const struct mallinfo2 heap = mallinfo2();
        figures.heapInUseMb = static_cast<double>(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0);
        const QDir fds(QStringLiteral("/proc/self/fd"));
        const QStringList entries = fds.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        figures.openDescriptors = entries.size();
        for (const QString& fd : entries)
            figures.descriptorTargets << QFileInfo(fds.filePath(fd)).symLinkTarget();
        std::sort(figures.descriptorTargets.begin(), figures.descriptorTargets.end());
        return figures;
    }

    // The descriptors' targets open now and not before ("+target") or before and not now ("-target"), so a change
    // in their number shows what it is. Sockets and pipes differ by inode; they are named by their kind.
    static QStringList changes(const ProcessFigures& before, const ProcessFigures& after)
    {
        const auto kinds = [](QStringList targets) {
            for (QString& t : targets) {
                if (t.startsWith(QLatin1String("socket:")) || t.startsWith(QLatin1String("pipe:"))
                    || t.startsWith(QLatin1String("anon_inode:")))
                    t = t.section(QLatin1Char(':'), 0, 0) + QLatin1Char(':');
                if (t.isEmpty())
                    t = QStringLiteral("(gone)");
            }
            std::sort(targets.begin(), targets.end());
            return targets;
        };
        QStringList was = kinds(before.descriptorTargets);
        QStringList out;
        for (const QString& t : kinds(after.descriptorTargets)) {
            const int at = was.indexOf(t);
            if (at >= 0)
                was.removeAt(at);
            else
                out << QLatin1Char('+') + t;
        }
        for (const QString& t : was)
            out << QLatin1Char('-') + t;
        return out;
    }
};
