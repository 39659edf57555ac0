#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Authenticity of update archives. Every release archive comes with "<archive>.sig", a small statement that
// the publisher signs with release-signer. Since release 2 of the statement it also lists every file the
// archive holds, so that what 7-Zip unpacked is checked whole before anything of the program is replaced:
//
//     Ferolux release 2
//     file: update410.zip
//     version: 4.10
//     sha256: <64 lower-case hexadecimal digits of the archive's SHA-256>
//     entry: <size in bytes> <64 lower-case hexadecimal digits of the file's SHA-256> <path in the archive>
//     ... one entry line for each file of the archive, at least one
//     signature: <base64 of the 64-byte Ed25519 signature over all lines above, each ended by "\n">
//
// The first statements had the head line "Ferolux release" and no entry lines; they are still read and
// verified, but the program installs no release whose statement lists no files.
//
// The signature covers the archive's bytes (through their hash), its file name, its version and its file
// list, so neither an older signed release nor a release under another name passes for the one the account
// record names, and a file changed after signing is found.
namespace UpdateSignature {

constexpr int publicKeySize = 32;
constexpr int signatureSize = 64;
constexpr int sha256Size = 32;
// A .sig file is a few lines and one line per file of the release; anything longer is not one.
constexpr int maxSignatureFileSize = 256 * 1024;
constexpr int maxFileEntries = 2000;

// One file of a release: its path inside the archive ("/" between folders), its size and its SHA-256.
struct FileEntry {
    QString path;
    qint64 size = 0;
    QByteArray sha256; // 32 raw bytes
};

struct Statement {
    QString fileName;
    QString version;
    QByteArray sha256; // 32 raw bytes
    QList<FileEntry> files; // empty: a statement of the first form, without a file list
};

// The exact bytes that are signed for a statement: the first form when it lists no files, release 2 otherwise.
QByteArray statementText(const Statement& statement);

struct SignatureFile {
    bool ok = false;
    Statement statement;
    QByteArray signature; // 64 raw bytes
};

// Reads the text of a .sig file; not ok unless it has exactly the lines above (line ends "\n" or "\r\n", one
// final line end optional), a 32-byte hash, valid entries and a 64-byte signature.
SignatureFile parseSignatureFile(const QByteArray& text);

// The .sig text for a statement and its signature.
QByteArray signatureFileText(const Statement& statement, const QByteArray& signature);

// A path as a release may list it: relative, folders separated by "/", no empty, "." or ".." part, no
// backslash, colon or control character.
bool isAcceptablePath(const QString& path);

// The text of one entry ("<size> <sha256> <path>"), and the file list the release step writes: one entry per
// line. parseFileList() is false for an empty list, a malformed line, more than maxFileEntries entries or a
// path listed twice (letter case aside, as Windows sees them).
QByteArray entryText(const FileEntry& entry);
bool parseEntry(const QByteArray& text, FileEntry& entry);
bool parseFileList(const QByteArray& text, QList<FileEntry>& files);

// True only when signature is a valid Ed25519 signature of data under publicKey (32 raw bytes).
// An empty or malformed key or signature is never valid.
bool verify(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKey);

// Whether the .sig text is the publisher's statement for exactly this archive: signed under publicKey, naming
// fileName and a version equal to version (as version numbers), and the archive's SHA-256. When it is and
// files is given, the statement's file list goes there (empty for a statement of the first form).
bool verifyRelease(const QByteArray& signatureFileText, const QByteArray& publicKey, const QString& fileName,
    const QString& version, const QByteArray& archiveSha256, QList<FileEntry>* files = nullptr);

} // namespace UpdateSignature
