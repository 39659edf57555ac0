// Writing a working file over in place, the way the live path rewrites its files on every answer.
#pragma once

#include <QByteArray>
#include <QFile>

// Writes `bytes` over the file from its start and cuts it to their length, instead of emptying it and growing
// it again, which costs the kernel more than the write itself. `mode` adds flags such as QIODevice::Text. The
// file holds only what was written, also after a failed write. True when all of it was written.
bool overwriteFile(QFile& file, const QByteArray& bytes, QIODevice::OpenMode mode = {});
