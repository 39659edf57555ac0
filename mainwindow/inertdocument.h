#pragma once

// The text document for rich text from outside, which never loads a resource.
#include <QTextDocument>

class QTextEdit;

// A text document that loads nothing. Rich text from outside (the vendor's broadcast message) shows its markup,
// but no image, style sheet, file or network share is ever read for it: every resource is refused, and images
// are drawn by a handler that loads nothing and takes no room.
class InertDocument : public QTextDocument {
    Q_OBJECT
public:
    explicit InertDocument(QObject* parent = nullptr);

    // Gives the edit an inert document in place of its own, with what the edit showed; links in it are shown
    // and never followed.
    static void install(QTextEdit* edit);

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};
