// A text document that never loads a resource.
#include "mainwindow/inertdocument.h"

#include <QAbstractTextDocumentLayout>
#include <QTextEdit>
#include <QTextObjectInterface>

namespace {

// Takes the place of Qt's image handler, which would read a file of the image's name by itself (on Windows a
// "\\host\share\x.png" is a logon to that host) when the document gives it nothing.
class NoImage : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;
    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat&) override { return {}; }
    void drawObject(QPainter*, const QRectF&, QTextDocument*, int, const QTextFormat&) override { }
};

} // namespace

InertDocument::InertDocument(QObject* parent)
    : QTextDocument(parent)
{
    documentLayout()->registerHandler(QTextFormat::ImageObject, new NoImage(this));
}

QVariant InertDocument::loadResource(int, const QUrl&) { return {}; }

void InertDocument::install(QTextEdit* edit)
{
    auto* document = new InertDocument(edit);
    document->setDefaultFont(edit->document()->defaultFont());
    document->setHtml(edit->toHtml());
    edit->setDocument(document);
    edit->setTextInteractionFlags(
        edit->textInteractionFlags() & ~Qt::LinksAccessibleByMouse & ~Qt::LinksAccessibleByKeyboard);
}

#include "inertdocument.moc"
