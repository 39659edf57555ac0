#pragma once

#include "feed/historyholes.h"
#include "feed/linkgaps.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// The holes in the charts' history that are not filled yet, kept in one small file of the data root so that they
// outlive the process: the link's gap that is open, and every symbol's hole (open or waiting for its fill, with
// the days owed and the wait before its next request). The file is written whole on each change, aside first and
// then put in the place of the old one, so that a kill leaves the old file or the new one, never a part.
//
// Its form (JSON):
//   { "format": "ferolux-history-holes", "version": 1, "written": "<ISO time>",
//     "linkGap": { "began": "<ISO time>", "cause": "noAnswer" | "answersWithoutQuotes" | "sleep" },  (when open)
//     "holes": [ { "symbol": "SBIN", "began": ..., "ended": ..., "tradeAfter": ..., "open": false,
//                  "owedDays": 0, "waitMs": 0, "retryAt": ... }, ... ] }
// Times are ISO 8601 with milliseconds and the offset; an empty text is no time.
namespace HoleFile {

inline const QString fileName = QStringLiteral("history-holes.json");
inline const QString asideSuffix = QStringLiteral(".bad");
inline const QString format = QStringLiteral("ferolux-history-holes");
constexpr int version = 1;

struct LinkGap {
    QDateTime began;
    LinkGaps::Cause cause = LinkGaps::Cause::NoAnswer;
};

struct Content {
    std::optional<LinkGap> linkGap;
    HistoryHoles holes;
    bool isEmpty() const { return !linkGap && holes.isEmpty(); }
};

QByteArray encode(const Content& content, const QDateTime& written);
// False, with what is wrong, for a file that is not one of this form and version.
bool decode(const QByteArray& bytes, Content& into, QString* problem);

// Writes the content in the file's place: aside, then renamed. False, with the reason, when that fails; the old
// file then stays as it was.
bool write(const QString& path, const Content& content, const QDateTime& written, QString* problem);

struct Read {
    enum class Outcome { Missing, Read, SetAside };
    Outcome outcome = Outcome::Missing;
    Content content;
    QString problem; // why a file was set aside
    QString asidePath; // where it went; empty when it could not be moved (it was removed then)
};
// Reads the file; one that cannot be read or is not of this form is set aside (renamed with asideSuffix, an
// older one of that name replaced) and nothing of it is taken.
Read read(const QString& path);

} // namespace HoleFile
