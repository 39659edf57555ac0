#pragma once

#include <QString>

class QWidget;

// The program's one way to give up: an information box with a single OK button, then the end of the process
// with status 0 (nothing saved, no event loop). Whatever must survive has to be on disk before the call.
[[noreturn]] void informAndQuit(QWidget* parent, const QString& title, const QString& text);
