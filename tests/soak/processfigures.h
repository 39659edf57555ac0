#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <malloc.h>
#include <unistd.h>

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
            figures.descriptorTargets << describe(fds.filePath(fd));
        std::sort(figures.descriptorTargets.begin(), figures.descriptorTargets.end());
        return figures;
    }

    // What a descriptor refers to: a path, or for a socket its addresses as the kernel's tables list them
    // ("tcp 0100007F:A1B2 -> 0100007F:1F90", "unix /run/x.sock"), or the link's own text.
    static QString describe(const QString& fdPath)
    {
        char target[4096];
        const ssize_t size = readlink(QFile::encodeName(fdPath).constData(), target, sizeof target - 1);
        if (size <= 0)
            return QString();
        const QString text = QString::fromLocal8Bit(target, static_cast<int>(size));
        if (!text.startsWith(QLatin1String("socket:[")))
            return text;
        const QString inode = text.mid(8).chopped(1);
        for (const char* table : { "tcp", "tcp6", "udp", "unix" }) {
            QFile file(QStringLiteral("/proc/self/net/") + QLatin1String(table));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> lines = file.readAll().split('\n');
            for (const QByteArray& line : lines) {
                const QList<QByteArray> f = line.simplified().split(' ');
                const bool isUnix = qstrcmp(table, "unix") == 0;
                if (isUnix && f.size() >= 7 && f.at(6) == inode.toLatin1())
                    return QStringLiteral("unix ") + QString::fromLocal8Bit(f.value(7));
                if (!isUnix && f.size() >= 10 && f.at(9) == inode.toLatin1())
                    return QLatin1String(table) + QLatin1Char(' ') + QString::fromLatin1(f.at(1))
                        + QStringLiteral(" -> ") + QString::fromLatin1(f.at(2)) + QStringLiteral(" state ")
                        + QString::fromLatin1(f.at(3));
            }
        }
        return text;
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
