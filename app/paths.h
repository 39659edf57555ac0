#pragma once

#include <QString>
#include <QStringList>

// Every fixed folder and file the program reads, writes, creates or runs, named once.
//
// All of them hang under the data root: "C:/Ferolux" on Windows, ~/Ferolux elsewhere, or the folder in the
// environment variable FEROLUX_ROOT on every platform. Paths come with forward slashes, ready for Qt's folder
// and file operations; hand a path to AmiBroker or to a command line through native().
namespace Paths {

QString dataRoot();
QString inRoot(const QString& name); // dataRoot() + "/" + name
QString native(const QString& path); // backslashes on Windows

QString amibrokerFolder(); // parent of the AmiBroker database folder
QString databaseFolder(); // the AmiBroker database that all quotes go into
QString dbFilesFolder(); // the installed files of an empty AmiBroker database
QStringList emptyDatabaseFileNames(); // broker.master, broker.watch, broker.workspace
QString layoutFile(); // AmiBroker's layout, saved at close when asked for

QString quoteFile(); // the live answer as downloaded
QString importFile(); // the watched lines of the live answer, handed to AmiBroker
QString rtFormatFile(); // import definition of live quotes
QString backfillFormatFile(); // import definition of intraday backfill files
QString eodFormatFile(); // import definition of end-of-day files
QString backfillFile(); // intraday backfill answer as downloaded
QString siftedImportFile(); // a backfill file without the lines of other symbols, handed to AmiBroker
QString eodArchiveFile(); // end-of-day archive as downloaded
QString backfillFolder(); // where downloaded archives are unpacked (no trailing slash)
QString configFile(); // ferolux.ini: hosts, credentials and keys
QString logsFolder(); // the event log's files

// File names as they are handed to the downloader, which writes under the data root.
inline const QString quoteFileName = QStringLiteral("rt.txt");
inline const QString importFileName = QStringLiteral("rtimport.txt");
inline const QString backfillFileName = QStringLiteral("autobackfill.txt");
inline const QString siftedImportFileName = QStringLiteral("backfillimport.txt");
inline const QString eodArchiveFileName = QStringLiteral("backfilldata.zip");
inline const QString rtFormatFileName = QStringLiteral("dataFormatRT.dll");
inline const QString backfillFormatFileName = QStringLiteral("dataFormat.dll");
inline const QString eodFormatFileName = QStringLiteral("dataFormatEod.dll");
inline const QString configFileName = QStringLiteral("ferolux.ini");
inline const QString watchListFilter = QStringLiteral("Ferolux List(*.flxdList)");

} // namespace Paths
