#pragma once

#include "app/updatesignature.h"

#include <QList>
#include <QString>

// The check of an unpacked update against the file list of its signed statement, before anything of the
// program is replaced: every listed file is there as a plain file of its size and SHA-256, and nothing else is
// (no other file, no link; folders only as the listed files' own).
namespace UpdateFiles {

struct Check {
    bool ok = false;
    QString why; // the first difference found, naming the file; empty when ok
};

Check check(const QString& folder, const QList<UpdateSignature::FileEntry>& files);

} // namespace UpdateFiles
