#pragma once

#include <QByteArray>
#include <QString>

// Authenticity of update archives: every release archive comes with "<archive>.sig", one line holding the
// base64 of the publisher's 64-byte Ed25519 signature over the archive's bytes.
namespace UpdateSignature {

constexpr int publicKeySize = 32;
constexpr int signatureSize = 64;

// The raw signature from the text of a .sig file; empty when the text is not exactly one base64 signature.
QByteArray parseSignatureFile(const QByteArray& text);

// True only when signature is a valid Ed25519 signature of data under publicKey (32 raw bytes).
// An empty or malformed key or signature is never valid.
bool verify(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKey);

// The two together: data checked against the text of its .sig file.
bool verifyWithSignatureFile(const QByteArray& data, const QByteArray& signatureFileText, const QByteArray& publicKey);

// Whether name, taken from the end of an update URL, can only name a file in the working folder.
bool isPlainFileName(const QString& name);

} // namespace UpdateSignature
