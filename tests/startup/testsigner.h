/*
 * Creates an Ed25519 key pair in memory and signs update archives with it. The constructor makes
 * the key; signatureFile hashes the archive, puts hash, name, version and file list into a
 * statement, signs the text of that statement and returns both as one text. Failure is not thrown:
 * isValid() is false without a key, and publicKey() and sign() then return empty arrays.
 */
#pragma once

#include "app/updatesignature.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QMap>
#include <QString>

#include <openssl/evp.h>

#include <memory>

// A throw-away publisher key for signing test archives the way release-signer signs releases.
class TestSigner {
public:
    TestSigner()
        : m_key(nullptr, &EVP_PKEY_free)
    {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
        EVP_PKEY* key = nullptr;
        // The steps stop at the first failure, leaving m_key empty. On success m_key takes over
        // the key and frees it.
        if (context && EVP_PKEY_keygen_init(context.get()) == 1 && EVP_PKEY_keygen(context.get(), &key) == 1)
            m_key.reset(key);
    }

    bool isValid() const { return m_key != nullptr; }

    QByteArray publicKey() const
    {
        // A raw Ed25519 public key has 32 bytes, and a signature, in sign() below, 64.
        unsigned char raw[32];
        size_t size = sizeof raw;
        if (!m_key || EVP_PKEY_get_raw_public_key(m_key.get(), raw, &size) != 1)
            return {};
        return QByteArray(reinterpret_cast<const char*>(raw), static_cast<int>(size));
    }

    QByteArray sign(const QByteArray& data) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        unsigned char signature[64];
        size_t size = sizeof signature;
        // Ed25519 does its own hashing, so no digest is named and the data is signed in one call.
        if (!m_key || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get()) != 1
            || EVP_DigestSign(context.get(), signature, &size, reinterpret_cast<const unsigned char*>(data.constData()),
                   static_cast<size_t>(data.size()))
                != 1)
            return {};
        return QByteArray(reinterpret_cast<const char*>(signature), static_cast<int>(size));
    }

    // The text of the .sig file that release-signer writes for the archive data named fileName at version,
    // listing the files the archive holds (path and content); without files, a statement of the first form.
    QByteArray signatureFile(const QByteArray& data, const QString& fileName, const QString& version,
        const QMap<QString, QByteArray>& files = {}) const
    {
        return signatureFile(data, fileName, version, fileList(files));
    }
    // ... listing the files as a release step's file list does.
    QByteArray signatureFile(const QByteArray& data, const QString& fileName, const QString& version,
        const QList<UpdateSignature::FileEntry>& files) const
    {
        UpdateSignature::Statement statement;
        statement.fileName = fileName;
        statement.version = version;
        statement.sha256 = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
        statement.files = files;
        // The signature covers the statement and not the archive itself, which is bound to it by
        // its SHA-256.
        return UpdateSignature::signatureFileText(statement, sign(UpdateSignature::statementText(statement)));
    }

    static QList<UpdateSignature::FileEntry> fileList(const QMap<QString, QByteArray>& files)
    {
        QList<UpdateSignature::FileEntry> list;
        // QMap iterates in key order, so the entries are sorted by path.
        for (auto it = files.begin(); it != files.end(); ++it)
            list.append(
                { it.key(), it.value().size(), QCryptographicHash::hash(it.value(), QCryptographicHash::Sha256) });
        return list;
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
};
