// The rules applied to what the account record and the update server send: version order, the archive's
// name, the signed statement, and the support link. The first input line is one text, the rest another.
#include "app/updatename.h"
#include "app/updatesignature.h"
#include "app/version.h"
#include "net/supportlink.h"

#include <QUrlQuery>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const int newline = input.indexOf('\n');
    const QString a = QString::fromUtf8(newline < 0 ? input : input.left(newline));
    const QString b = QString::fromUtf8(newline < 0 ? QByteArray() : input.mid(newline + 1));

    // A strict order: never both ways, never for the same text.
    if (Version::sortsBefore(a, b) && Version::sortsBefore(b, a))
        std::abort();
    if (Version::sortsBefore(a, a) || (Version::isSame(a, b) && Version::sortsBefore(a, b)))
        std::abort();
    if (Version::isSame(a, b) != Version::isSame(b, a) || Version::isSame(a, a) != Version::isVersion(a))
        std::abort();

    if (UpdateName::isAcceptable(a)) {
        if (a.contains(QLatin1Char('/')) || a.contains(QLatin1Char('\\')) || a.contains(QLatin1Char('"'))
            || a.contains(QLatin1Char('?')) || a.startsWith(QLatin1Char('-')) || a.startsWith(QLatin1Char('@')))
            std::abort();
    }

    const UpdateSignature::SignatureFile file = UpdateSignature::parseSignatureFile(input);
    if (file.ok) {
        if (file.signature.size() != UpdateSignature::signatureSize
            || file.statement.sha256.size() != UpdateSignature::sha256Size)
            std::abort();
        // What was read is what is signed: written out again, it reads the same.
        const UpdateSignature::SignatureFile again
            = UpdateSignature::parseSignatureFile(UpdateSignature::signatureFileText(file.statement, file.signature));
        if (!again.ok || again.statement.fileName != file.statement.fileName
            || again.statement.version != file.statement.version || again.statement.sha256 != file.statement.sha256)
            std::abort();
    }

    const QUrl url = SupportLink::openableUrl(a);
    const bool web
        = (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) && !url.host().isEmpty();
    const bool mail = url.scheme() == QLatin1String("mailto") && url.host().isEmpty()
        && url.path().contains(QLatin1Char('@')) && !QUrlQuery(url).hasQueryItem(QStringLiteral("attach"));
    if (!url.isEmpty() && !web && !mail)
        std::abort();
    return 0;
}
