// Writing a working file over in place.
#include "app/overwrite.h"

bool overwriteFile(QFile& file, const QByteArray& bytes, QIODevice::OpenMode mode)
{
    if (!file.open(QIODevice::ReadWrite | mode))
        return false;
    bool ok = file.write(bytes) == bytes.size();
    ok = file.flush() && ok;
    // Cut to what was written, whether or not all of it was.
    if (file.size() != file.pos())
        ok = file.resize(file.pos()) && ok;
    file.close();
    return ok;
}
