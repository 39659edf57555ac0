// The file that keeps the holes not filled yet across the program's runs.
#include "feed/holefile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>

namespace HoleFile {

// Turns the unfilled holes and the link's open gap into one JSON object and back, and keeps them
// at a path the caller gives. write() puts the bytes from encode() in the old file's place, and
// read() hands the file's bytes to decode(). decode() either fills its result whole or gives a
// reason and leaves it untouched. read() makes three outcomes of this: no file, content taken, or
// a bad file moved away and empty content returned.
QByteArray encode(const Content& content, const QDateTime& written)
{
    QJsonObject root { { QStringLiteral("format"), format }, { QStringLiteral("version"), version },
        { QStringLiteral("written"), HistoryHoles::timeText(written) },
        { QStringLiteral("holes"), content.holes.toJson() } };
    // Without an open gap the key is left out, which decode() takes as no gap.
    if (content.linkGap)
        root.insert(QStringLiteral("linkGap"),
            QJsonObject { { QStringLiteral("began"), HistoryHoles::timeText(content.linkGap->began) },
                { QStringLiteral("cause"), LinkGaps::causeKey(content.linkGap->cause) } });
    return QJsonDocument(root).toJson(QJsonDocument::Compact) + '\n';
}

bool decode(const QByteArray& bytes, Content& into, QString* problem)
{
    auto fail = [problem](const QString& why) {
        if (problem)
            *problem = why;
        return false;
    };
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return fail(QStringLiteral("not JSON (%1 at byte %2)").arg(error.errorString()).arg(error.offset));
    const QJsonObject root = document.object();
    if (!document.isObject() || root.value(QStringLiteral("format")).toString() != format)
        return fail(QStringLiteral("not a file of history holes"));
    // A missing version, or one that is not a whole number, reads as -1 and so never matches.
    if (root.value(QStringLiteral("version")).toInt(-1) != version)
        return fail(
            QStringLiteral("version %1 is unknown").arg(root.value(QStringLiteral("version")).toVariant().toString()));
    Content read;
    const QJsonValue gap = root.value(QStringLiteral("linkGap"));
    if (!gap.isUndefined() && !gap.isNull()) {
        const QJsonObject object = gap.toObject();
        LinkGap linkGap;
        linkGap.began
            = QDateTime::fromString(object.value(QStringLiteral("began")).toString(), Qt::ISODateWithMs).toLocalTime();
        // An unknown cause fails the whole file instead of passing as NoAnswer.
        if (!gap.isObject() || !linkGap.began.isValid()
            || !LinkGaps::causeOfKey(object.value(QStringLiteral("cause")).toString(), linkGap.cause))
            return fail(QStringLiteral("its link gap is not one of this program's"));
        read.linkGap = linkGap;
    }
    const QJsonValue holes = root.value(QStringLiteral("holes"));
    if (!holes.isArray())
        return fail(QStringLiteral("it holds no list of holes"));
    QString why;
    if (!read.holes.fromJson(holes.toArray(), &why))
        return fail(why);
    // Assigned last, so a bad hole cannot leave `into` with a new gap beside its old holes.
    into = read;
    return true;
}

bool write(const QString& path, const Content& content, const QDateTime& written, QString* problem)
{
    QSaveFile file(path);
    const QByteArray bytes = encode(content, written);
    // The steps stop at the first failure, and a short write counts as one. Without a successful
    // commit() QSaveFile drops its temporary file, so a cut-off list never replaces a whole one.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (problem)
            *problem = file.errorString();
        return false;
    }
    return true;
}

Read read(const QString& path)
{
    Read result;
    QFile file(path);
    if (!file.exists())
        return result;
    QString problem;
    bool ok = false;
    if (file.open(QIODevice::ReadOnly)) {
        ok = decode(file.readAll(), result.content, &problem);
        // Closed before the rename below, which some platforms refuse for an open file.
        file.close();
    } else {
        problem = file.errorString();
    }
    if (ok) {
        result.outcome = Read::Outcome::Read;
        return result;
    }
    result.outcome = Read::Outcome::SetAside;
    result.problem = problem;
    result.content = Content();
    const QString aside = path + asideSuffix;
    // QFile::rename() does not overwrite, so an older aside file has to go first.
    QFile::remove(aside);
    if (QFile::rename(path, aside))
        result.asidePath = aside;
    else
        QFile::remove(path);
    return result;
}

} // namespace HoleFile
