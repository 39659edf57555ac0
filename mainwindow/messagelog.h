#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QMenu;
class QPoint;
class QTextEdit;

// The Messages box as a log of what the program did: each line it adds begins with its time, warnings stand out
// in their colour, and the newest line stays in view unless the user has scrolled up to read; scrolled back to the
// end, the box follows again. Its context menu adds the event log's folder to the box's own entries.
class MessageLog : public QObject {
    Q_OBJECT
public:
    enum class Tone { Plain, Warning };

    // logFolder: the folder "Open log folder" opens and "Copy log folder path" copies.
    MessageLog(QTextEdit* box, const QString& logFolder);

    // The time each line is stamped with; the machine's clock unless set.
    std::function<QDateTime()> clock;
    // Opens a folder on the desktop; QDesktopServices unless set.
    std::function<bool(const QUrl&)> openUrl;

    // Adds a line of plain text (no markup is read from it).
    void append(const QString& text, Tone tone = Tone::Plain);
    // The user has scrolled up and away from the newest line.
    bool isScrolledUp() const { return m_scrolledUp; }

    // The box's own entries (copy, select all), then the log folder's; the caller owns the menu.
    QMenu* contextMenu(const QPoint& viewportPos);
    void openLogFolder();
    void copyLogFolderPath();

    static QString warningColour();

private:
    void showMenu(const QPoint& viewportPos);

    QTextEdit* m_box;
    QString m_logFolder;
    bool m_scrolledUp = false;
};
