#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Reads 7-Zip's technical listing ("l -slt") of a downloaded archive and decides whether unpacking it can
// only write inside the destination folder (no absolute path, no ".." step, no link of any kind) and stays
// within bounds: how many entries, how many bytes they add up to, how much memory their decoders take.
namespace ArchiveListing {

// Arguments that make 7-Zip list archivePath (already in native form) with one "Key = Value" block per entry.
QStringList listArguments(const QString& archivePath);

// The most memory a decoder may ask for, as a dictionary (LZMA, LZMA2) or a model (PPMd): far above what any
// archiver's strongest setting uses for a day's text files, far below what would exhaust the machine.
constexpr qint64 decoderBytesLimit = qint64(256) << 20;

struct Limits {
    qint64 unpackedBytes = 0; // most bytes the entries may add up to; 0: any
    int entries = 0; // most entries; 0: any
    qint64 freeBytes = -1; // room on the disk the entries go to; -1: not known
};

// The room an unpack of this many bytes must find free, so that it does not leave the disk full.
qint64 neededRoom(qint64 unpackedBytes);

struct Verdict {
    bool safe = false;
    QString entry; // the first offending entry, when not safe
    QString reason;
    int entries = 0; // counted so far
    qint64 unpackedBytes = 0; // the sizes of the entries counted so far, added up
};

// A listing without its entry separator is not understood and counts as unsafe.
Verdict check(const QByteArray& listing, const Limits& limits = Limits());

// The memory a coder list such as "BCJ LZMA2:24", "LZMA:3840m" or "PPMD:o6:mem30" asks for at most; 0 when
// it names none.
qint64 decoderBytes(const QString& methods);

// True when a stored name, taken with '/' or '\' as separators, stays below the folder it is unpacked into.
bool isContainedPath(const QString& path);

} // namespace ArchiveListing
