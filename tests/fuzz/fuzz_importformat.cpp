// AmiBroker import definitions, and data files read through a definition that parsed.
#include "standin/importformat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    // The input is a definition and, after a line "%%", a data file for it.
    const int split = text.indexOf("\n%%\n");
    const QByteArray definitionText = split < 0 ? text : text.left(split);
    const QByteArray dataText = split < 0 ? text : text.mid(split + 4);
    QString error;
    const std::optional<ImportDefinition> definition = ImportDefinition::parse(definitionText, &error);
    if (definition)
        definition->parseData(dataText);
    return 0;
}
