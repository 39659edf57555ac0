// release-signer: makes the publisher's Ed25519 key pair and signs update archives.
//
//   release-signer keygen <private-key.pem>   writes the private key (mode 0600) and prints the line
//                                             "publicKey = <base64 of the 32 raw bytes>" for [update] in the ini
//   release-signer pubkey <private-key.pem>   prints that line again
//   release-signer sign <private-key.pem> <archive> <version> [<file list>]
//                                             writes <archive>.sig: the signed statement that names the archive's
//                                             file name, its version and its SHA-256, and lists every file the
//                                             archive holds with its size and SHA-256 (see app/updatesignature.h)
//                                             as the release step wrote them into <file list>, by default
//                                             <archive>.files beside the archive

#include "app/updatesignature.h"
#include "app/version.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QTemporaryFile>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

int fail(const char* message)
{
    std::fprintf(stderr, "release-signer: %s\n", message);
    return 1;
}

Key readPrivateKey(const QString& path)
{
    Key key(nullptr, &EVP_PKEY_free);
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!file)
        return key;
    key.reset(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr));
    std::fclose(file);
    if (key && EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        key.reset();
    return key;
}

int printPublicKey(EVP_PKEY* key)
{
    unsigned char raw[32];
    size_t size = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key, raw, &size) != 1 || size != sizeof raw)
        return fail("cannot read the public key");
    const QByteArray base64 = QByteArray(reinterpret_cast<const char*>(raw), static_cast<int>(size)).toBase64();
    std::printf("publicKey = %s\n", base64.constData());
    return 0;
}

int keygen(const QString& path)
{
    if (QFile::exists(path))
        return fail("the key file exists already; refusing to replace a key");
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
    EVP_PKEY* generated = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &generated) != 1)
        return fail("cannot make a key pair");
    Key key(generated, &EVP_PKEY_free);

    // Private from the first byte on: a temporary file is born with mode 0600 (a file opened under the umask
    // and narrowed afterwards could be opened by others in between), and is renamed into place only when
    // whole; the rename refuses an existing key file.
    QTemporaryFile out(path + QStringLiteral(".XXXXXX"));
    if (!out.open())
        return fail("cannot create the key file");
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return fail("cannot encode the private key");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    if (out.write(data, size) != size || !out.flush())
        return fail("cannot write the key file");
    if (!out.rename(path))
        return fail("cannot put the key file in place");
    out.setAutoRemove(false);
    out.close();
    return printPublicKey(key.get());
}

int sign(const QString& keyPath, const QString& archivePath, const QString& version, const QString& listPath)
{
    if (!Version::isVersion(version))
        return fail("the version must be a decimal number, such as 4.10");
    // Without the list no program installs the release: what it unpacks could not be checked.
    QFile list(listPath);
    if (!list.open(QIODevice::ReadOnly))
        return fail("cannot read the file list (the release step writes it beside the archive as <archive>.files)");
    QList<UpdateSignature::FileEntry> files;
    if (list.size() > UpdateSignature::maxSignatureFileSize || !UpdateSignature::parseFileList(list.readAll(), files))
        return fail("the file list is not one: each line must be <size> <sha256> <path>, every path once");
    const Key key = readPrivateKey(keyPath);
    if (!key)
        return fail("cannot read an Ed25519 private key from the key file");
    QFile archive(archivePath);
    if (!archive.open(QIODevice::ReadOnly))
        return fail("cannot read the archive");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&archive))
        return fail("cannot read the archive");

    UpdateSignature::Statement statement;
    statement.fileName = QFileInfo(archivePath).fileName();
    statement.version = version.trimmed();
    statement.sha256 = hash.result();
    statement.files = files;
    const QByteArray message = UpdateSignature::statementText(statement);

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char signature[64];
    size_t size = sizeof signature;
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1
        || EVP_DigestSign(context.get(), signature, &size, reinterpret_cast<const unsigned char*>(message.constData()),
               static_cast<size_t>(message.size()))
            != 1
        || size != sizeof signature)
        return fail("cannot sign the statement");

    QFile out(archivePath + QStringLiteral(".sig"));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail("cannot write the signature file");
    out.write(UpdateSignature::signatureFileText(
        statement, QByteArray(reinterpret_cast<const char*>(signature), static_cast<int>(size))));
    if (!out.flush())
        return fail("cannot write the signature file");
    out.close();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const QString command = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (command == QLatin1String("keygen") && argc == 3)
        return keygen(QFile::decodeName(argv[2]));
    if (command == QLatin1String("pubkey") && argc == 3) {
        const Key key = readPrivateKey(QFile::decodeName(argv[2]));
        return key ? printPublicKey(key.get()) : fail("cannot read an Ed25519 private key from the key file");
    }
    if (command == QLatin1String("sign") && (argc == 5 || argc == 6)) {
        const QString archive = QFile::decodeName(argv[3]);
        return sign(QFile::decodeName(argv[2]), archive, QString::fromLocal8Bit(argv[4]),
            argc == 6 ? QFile::decodeName(argv[5]) : archive + QStringLiteral(".files"));
    }
    std::fprintf(stderr,
        "usage: release-signer keygen <private-key.pem>\n"
        "       release-signer pubkey <private-key.pem>\n"
        "       release-signer sign <private-key.pem> <archive> <version> [<file list>]\n");
    return 2;
}
