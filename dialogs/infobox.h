#pragma once

#include <QString>

class QWidget;

// An information box with a single OK button whose text is shown as plain text, whatever it holds: texts
// from the account database, the network or a file may carry markup such as <img src="file://...">, which a
// rich-text box would load. Every information box of the program goes through here.
void informPlain(QWidget* parent, const QString& title, const QString& text);
