#pragma once

#include <QString>

// What an update that did not start leaves for the version that was put back, and the update decision that
// follows from it. The update script writes the version that did not start into the note (one line); the
// program that reads it tells the trader once, adds the line "told", and offers that version no more until the
// account record names another one, when the note goes.
namespace UpdateNote {

struct Note {
    QString version; // empty: no note
    bool told = false;
};

Note read(const QString& path);
bool write(const QString& path, const Note& note);

// Whether the version the account record offers is to be installed: newer than the running one, and not the
// one whose update did not start.
bool isDue(const QString& runningVersion, const QString& offeredVersion, const Note& note);

// Whether the note is done with: the account names another version than the one that did not start.
bool isOutdated(const QString& offeredVersion, const Note& note);

} // namespace UpdateNote
