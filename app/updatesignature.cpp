#include "app/updatesignature.h"

#include <openssl/evp.h>

#include <memory>

namespace UpdateSignature {

QByteArray parseSignatureFile(const QByteArray& text)
{
    const QByteArray line = text.trimmed();
    if (line.isEmpty() || line.contains('\n'))
        return {};
    const auto decoded = QByteArray::fromBase64Encoding(line, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != signatureSize)
        return {};
    return decoded.decoded;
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
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
               static_cast<size_t>(signature.size()), reinterpret_cast<const unsigned char*>(data.constData()),
               static_cast<size_t>(data.size()))
        == 1;
}

bool verifyWithSignatureFile(const QByteArray& data, const QByteArray& signatureFileText, const QByteArray& publicKey)
{
    return verify(data, parseSignatureFile(signatureFileText), publicKey);
}

bool isPlainFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':'))
            return false;
    }
    return true;
}

} // namespace UpdateSignature
