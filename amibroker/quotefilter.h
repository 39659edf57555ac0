#pragma once

#include <QByteArray>
#include <QSet>
#include <QStringList>

// The part of a live answer that goes to AmiBroker.
namespace QuoteFilter {

// The watch list's symbol names as the bytes a quote line carries them.
QSet<QByteArray> symbolSet(const QStringList& symbols);

// The answer's lines whose second comma-separated field is exactly a watched symbol, unchanged and in answer
// order, each followed by LF. The answer is taken as text mode reads it: every CR is dropped. The text after
// the final LF is an unfinished line and is dropped; so are lines that contain "Failed" anywhere and lines with
// fewer than two fields.
QByteArray watchedLines(const QByteArray& answer, const QSet<QByteArray>& watched);

} // namespace QuoteFilter
