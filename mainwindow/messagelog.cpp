// The Messages box's lines, its scrolling and its context menu.
#include "mainwindow/messagelog.h"

#include "feed/feedstatus.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

MessageLog::MessageLog(QTextEdit* box, const QString& logFolder)
    : QObject(box)
    , clock(&QDateTime::currentDateTime)
    , openUrl(&QDesktopServices::openUrl)
    , m_box(box)
    , m_logFolder(logFolder)
{
    QScrollBar* bar = box->verticalScrollBar();
    // Only the user's own moves count (the wheel, the bar, the keys), never a range that grows with a line: the
    // slider stands where the move leaves it before the value follows.
    connect(bar, &QAbstractSlider::actionTriggered, this,
        [this, bar] { m_scrolledUp = bar->sliderPosition() < bar->maximum(); });
    box->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(box, &QWidget::customContextMenuRequested, this, &MessageLog::showMenu);
}

QString MessageLog::warningColour() { return FeedStatus::colour(FeedStatus::Tone::Warning); }

void MessageLog::append(const QString& text, Tone tone)
{
    QTextDocument* document = m_box->document();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    // Fresh formats: a line never takes on the look of the broadcast message above it.
    QTextBlockFormat block;
    block.setAlignment(Qt::AlignLeft);
    QTextCharFormat plain;
    plain.setFont(document->defaultFont());
    cursor.beginEditBlock();
    if (document->isEmpty()) {
        cursor.setBlockFormat(block);
        cursor.setBlockCharFormat(plain);
    } else {
        cursor.insertBlock(block, plain);
    }
    cursor.insertText(clock().toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(' '), plain);
    QTextCharFormat format = plain;
    if (tone == Tone::Warning)
        format.setForeground(QColor(warningColour()));
    cursor.insertText(text, format);
    cursor.endEditBlock();

    if (!m_scrolledUp) {
        QScrollBar* bar = m_box->verticalScrollBar();
        bar->setValue(bar->maximum());
    }
}

QMenu* MessageLog::contextMenu(const QPoint& viewportPos)
{
    // The box's own entries look for a link at the click's place in the document.
    const QPoint inDocument
        = viewportPos + QPoint(m_box->horizontalScrollBar()->value(), m_box->verticalScrollBar()->value());
    QMenu* menu = m_box->createStandardContextMenu(inDocument);
    menu->addSeparator();
    QAction* open = menu->addAction(QStringLiteral("Open log folder"));
    connect(open, &QAction::triggered, this, &MessageLog::openLogFolder);
    QAction* copy = menu->addAction(QStringLiteral("Copy log folder path"));
    connect(copy, &QAction::triggered, this, &MessageLog::copyLogFolderPath);
    return menu;
}

void MessageLog::showMenu(const QPoint& viewportPos)
{
    QMenu* menu = contextMenu(viewportPos);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_box->viewport()->mapToGlobal(viewportPos));
}

void MessageLog::openLogFolder()
{
    // A log that could not start has no folder yet; the file manager is shown the place all the same.
    QDir().mkpath(m_logFolder);
    if (!openUrl(QUrl::fromLocalFile(m_logFolder)))
        append(QStringLiteral("The log folder could not be opened: %1").arg(QDir::toNativeSeparators(m_logFolder)),
            Tone::Warning);
}

void MessageLog::copyLogFolderPath()
{
    QGuiApplication::clipboard()->setText(QDir::toNativeSeparators(m_logFolder), QClipboard::Clipboard);
}
