/*
 * Lets a long run show what it costs the process: one snapshot from now() before the run and one
 * after it go to printResources, which prints both with the difference.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>

// The process's resident memory and open file descriptors, as /proc tells them.
struct ProcessResources {
    // Stays -1 when the status file does not open or holds no VmRSS line, so a reading that failed
    // is not taken for zero.
    long residentKb = -1;
    int openDescriptors = -1;

    static ProcessResources now()
    {
        ProcessResources r;
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("VmRSS:"))
                    r.residentKb = line.mid(6).trimmed().split(' ').first().toLong();
        }
        r.openDescriptors = int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
        return r;
    }
};

inline void printResources(const char* what, const ProcessResources& start, const ProcessResources& end)
{
    // The plus flag gives the growth its sign: 50000 kB then 49000 kB prints -1000.
    std::printf("%s: resident memory %ld kB at the start, %ld kB at the end (growth %+ld kB); "
                "open file descriptors %d at the start, %d at the end (growth %+d)\n",
        what, start.residentKb, end.residentKb, end.residentKb - start.residentKb, start.openDescriptors,
        end.openDescriptors, end.openDescriptors - start.openDescriptors);
    std::fflush(stdout);
}
