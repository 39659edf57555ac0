// The signed statement of an update archive and its check.
#include "app/updatesignature.h"

#include "app/version.h"

#include <QList>
#include <QStringList>

#include <openssl/evp.h>

#include <memory>

namespace UpdateSignature {

namespace {

// The head lines and the keys other than signatureKey are part of the signed bytes, so changing
// even a blank in them makes existing signatures fail. The first head line is a prefix of the
// second, so a reader must compare the whole line and not just its start.
const QByteArray headLine = QByteArrayLiteral("Ferolux release");
const QByteArray headLineListed = QByteArrayLiteral("Ferolux release 2");
const QByteArray entryKey = QByteArrayLiteral("entry: ");
const QByteArray fileKey = QByteArrayLiteral("file: ");
const QByteArray versionKey = QByteArrayLiteral("version: ");
const QByteArray sha256Key = QByteArrayLiteral("sha256: ");
const QByteArray signatureKey = QByteArrayLiteral("signature: ");

// The value of a "key: value" line; false when the line has another key or a control character.
bool valueOf(const QByteArray& line, const QByteArray& key, QByteArray& value)
{
    if (!line.startsWith(key))
        return false;
    // value is written before it is checked, so it must not be used when the result is false.
    // Bytes from 0x80 up pass, which lets UTF-8 names through.
    value = line.mid(key.size());
    for (const char c : value) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    }
    return !value.isEmpty();
}

// Upper-case digits are refused because toHex() writes lower case: the statement is rebuilt from
// the parsed bytes for the signature check, and "AB" would come back as "ab".
bool isLowerHex(const QByteArray& text)
{
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace

QByteArray statementText(const Statement& statement)
{
    QByteArray text = (statement.files.isEmpty() ? headLine : headLineListed) + '\n' + fileKey
        + statement.fileName.toUtf8() + '\n' + versionKey + statement.version.toUtf8() + '\n' + sha256Key
        + statement.sha256.toHex() + '\n';
    for (const FileEntry& entry : statement.files)
        text += entryKey + entryText(entry) + '\n';
    return text;
}

bool isAcceptablePath(const QString& path)
{
    if (path.isEmpty() || path.size() > 1000)
        return false;
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('\\') || c == QLatin1Char(':'))
            return false;
    }
    // Splitting keeps empty parts, so a leading, doubled or final slash shows up as one: "/a",
    // "a//b" and "a/" are all refused. Without the ".." test a path could lead out of the folder
    // it is joined to.
    for (const QString& part : path.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

QByteArray entryText(const FileEntry& entry)
{
    return QByteArray::number(entry.size) + ' ' + entry.sha256.toHex() + ' ' + entry.path.toUtf8();
}

bool parseEntry(const QByteArray& text, FileEntry& entry)
{
    // Only the first two blanks separate fields, so the path may hold blanks itself, as in "my
    // file.txt".
    const int first = text.indexOf(' ');
    const int second = first < 0 ? -1 : text.indexOf(' ', first + 1);
    if (second < 0)
        return false;
    const QByteArray size = text.left(first);
    const QByteArray hash = text.mid(first + 1, second - first - 1);
    const QByteArray path = text.mid(second + 1);
    // At most 15 digits keeps toLongLong() from overflowing, and refusing leading zeros leaves one
    // spelling per number: "0" and "12" pass, "012" does not, as entryText() would write it back
    // as "12".
    if (size.isEmpty() || size.size() > 15 || (size.size() > 1 && size.startsWith('0')))
        return false;
    for (const char c : size) {
        if (c < '0' || c > '9')
            return false;
    }
    if (hash.size() != 2 * sha256Size || !isLowerHex(hash))
        return false;
    const QString decoded = QString::fromUtf8(path);
    // fromUtf8() replaces malformed bytes, so such a path would encode to other bytes than were
    // read; the comparison catches that.
    if (decoded.toUtf8() != path || !isAcceptablePath(decoded))
        return false;
    entry.size = size.toLongLong();
    entry.sha256 = QByteArray::fromHex(hash);
    entry.path = decoded;
    return true;
}

bool parseFileList(const QByteArray& text, QList<FileEntry>& files)
{
    files.clear();
    QList<QByteArray> lines = text.split('\n');
    // One final line end leaves one empty last line, which is dropped. A second one is kept and
    // fails in parseEntry(), and an empty text ends up with no lines and is refused.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.isEmpty() || lines.size() > maxFileEntries)
        return false;
    QStringList seen;
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        FileEntry entry;
        if (!parseEntry(line, entry))
            return false;
        seen.append(entry.path.toLower());
        files.append(entry);
    }
    // The paths were collected in lower case, so "A.txt" and "a.txt" fall together and the two
    // sizes differ. When the result is false, files may still hold the entries read so far.
    seen.removeDuplicates();
    return seen.size() == files.size();
}

QByteArray signatureFileText(const Statement& statement, const QByteArray& signature)
{
    return statementText(statement) + signatureKey + signature.toBase64() + '\n';
}

SignatureFile parseSignatureFile(const QByteArray& text)
{
    SignatureFile result;
    if (text.size() > maxSignatureFileSize)
        return result;
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    if (lines.size() < 5)
        return result;
    const bool listed = lines.at(0) == headLineListed;
    if (!listed && (lines.at(0) != headLine || lines.size() != 5))
        return result;
    QByteArray name, version, hash, signature;
    if (!valueOf(lines.at(1), fileKey, name) || !valueOf(lines.at(2), versionKey, version)
        || !valueOf(lines.at(3), sha256Key, hash) || !valueOf(lines.last(), signatureKey, signature))
        return result;
    if (hash.size() != 2 * sha256Size || !isLowerHex(hash))
        return result;
    if (listed) {
        QByteArray list;
        // Entries run from index 4 to the line before the signature. With five lines the loop does
        // not run and parseFileList() refuses the empty list, so an accepted statement with the
        // second head line holds at least one file, and statementText() picks the same head line
        // again.
        for (int i = 4; i < lines.size() - 1; ++i) {
            QByteArray entry;
            if (!valueOf(lines.at(i), entryKey, entry))
                return result;
            list += entry + '\n';
        }
        if (!parseFileList(list, result.statement.files))
            return result;
    }
    const auto decoded = QByteArray::fromBase64Encoding(signature, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != signatureSize)
        return result;
    result.statement.fileName = QString::fromUtf8(name);
    result.statement.version = QString::fromUtf8(version);
    result.statement.sha256 = QByteArray::fromHex(hash);
    result.signature = decoded.decoded;
    // The text must say what it signs and nothing else: a name that does not survive UTF-8 is not ours.
    result.ok = result.statement.fileName.toUtf8() == name && result.statement.version.toUtf8() == version;
    return result;
}

bool verify(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKey)
{
    if (publicKey.size() != publicKeySize || signature.size() != signatureSize)
        return false;

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
            reinterpret_cast<const unsigned char*>(publicKey.constData()), static_cast<size_t>(publicKey.size())),
        &EVP_PKEY_free);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context)
        return false;
    // Ed25519 hashes internally: no digest is named, and the whole message goes in one call.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // OpenSSL returns 1 for a valid signature and 0 or another value otherwise, possibly a
    // negative one, so the result is compared with 1 and not merely tested for non-zero.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
               static_cast<size_t>(signature.size()), reinterpret_cast<const unsigned char*>(data.constData()),
               static_cast<size_t>(data.size()))
        == 1;
}

bool verifyRelease(const QByteArray& signatureFileText, const QByteArray& publicKey, const QString& fileName,
    const QString& version, const QByteArray& archiveSha256, QList<FileEntry>* files)
{
    const SignatureFile file = parseSignatureFile(signatureFileText);
    // The signature is checked over text rebuilt from the parsed fields, not over the received
    // bytes. This works because parsing accepts field values only in the spelling that
    // statementText() writes.
    if (!file.ok || !verify(statementText(file.statement), file.signature, publicKey))
        return false;
    // The file name must match exactly, the version only by value: "4.1" and "4.10" are the same.
    // On false, files is left untouched, so a caller must look at the result before the list.
    const bool same = file.statement.fileName == fileName && Version::isSame(file.statement.version, version)
        && archiveSha256.size() == sha256Size && file.statement.sha256 == archiveSha256;
    if (same && files)
        *files = file.statement.files;
    return same;
}

} // namespace UpdateSignature
