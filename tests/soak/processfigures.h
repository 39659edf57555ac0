#pragma once

#include <QDir>
#include <QFile>
#include <QString>

// This process's resident memory and open descriptors, as the kernel reports them.
struct ProcessFigures {
    double residentMb = 0;
    int openDescriptors = 0;

    static ProcessFigures now()
    {
        ProcessFigures figures;
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("VmRSS:"))
                    figures.residentMb = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
        figures.openDescriptors = QDir(QStringLiteral("/proc/self/fd"))
                                      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                                      .size();
        return figures;
    }
};
