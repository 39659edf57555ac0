#pragma once

#include <QByteArray>
#include <QString>

// Authenticity of update archives. Every release archive comes with "<archive>.sig", a small statement that
// the publisher signs with release-signer:
//
//     Ferolux release
//     file: update45.zip
//     version: 4.10
//     sha256: <64 lower-case hexadecimal digits of the archive's SHA-256>
//     signature: <base64 of the 64-byte Ed25519 signature over the four lines above, each ended by "\n">
//
// The signature covers the archive's bytes (through their hash), its file name and its version, so neither an
// older signed release nor a release under another name passes for the one the account record names.
namespace UpdateSignature {

constexpr int publicKeySize = 32;
constexpr int signatureSize = 64;
constexpr int sha256Size = 32;
// A .sig file is a few lines; anything longer is not one.
constexpr int maxSignatureFileSize = 4096;

struct Statement {
    QString fileName;
    QString version;
    QByteArray sha256; // 32 raw bytes
};

// The exact bytes that are signed for a statement.
QByteArray statementText(const Statement& statement);

struct SignatureFile {
    bool ok = false;
    Statement statement;
    QByteArray signature; // 64 raw bytes
};

// Reads the text of a .sig file; not ok unless it has exactly the five lines above (line ends "\n" or "\r\n",
// one final line end optional), a 32-byte hash and a 64-byte signature.
SignatureFile parseSignatureFile(const QByteArray& text);

// The .sig text for a statement and its signature.
QByteArray signatureFileText(const Statement& statement, const QByteArray& signature);

// True only when signature is a valid Ed25519 signature of data under publicKey (32 raw bytes).
// An empty or malformed key or signature is never valid.
bool verify(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKey);

// Whether the .sig text is the publisher's statement for exactly this archive: signed under publicKey, naming
// fileName and a version equal to version (as version numbers), and the archive's SHA-256.
bool verifyRelease(const QByteArray& signatureFileText, const QByteArray& publicKey, const QString& fileName,
    const QString& version, const QByteArray& archiveSha256);

} // namespace UpdateSignature
