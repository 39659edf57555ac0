#pragma once

#include <QString>

class QWidget;

// The program's one way to give up: an information box with a single OK button, then the end of the process
// with status 0 (nothing saved, no event loop), whose log line names why ("the account database could not be
// opened"). Whatever must survive has to be on disk before the call.
[[noreturn]] void informAndQuit(QWidget* parent, const QString& why, const QString& title, const QString& text);

// The same box for an end that is no failure: after OK the event loop ends with status 0 as soon as it runs,
// and the program closes down in order (the application object, and with it the clipboard, handed over to the
// desktop). Returns after the box; the caller returns too and starts nothing more.
void informAndEnd(QWidget* parent, const QString& title, const QString& text);
