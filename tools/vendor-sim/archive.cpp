// Zip archives of vendor-sim's end-of-day files.
#include "archive.h"

#include <zip.h>

// Adds every pair to an archive held in a growing libzip buffer, closes it, then reads the
// finished bytes back into `archive`. What is owned changes from step to step, so each early exit
// has its own clean-up. `archive` stays untouched until zip_close() has succeeded.
bool makeZip(const std::vector<std::pair<std::string, std::string>>& files, std::string& archive, std::string& error)
{
    zip_error_t zipError;
    zip_error_init(&zipError);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &zipError);
    if (!buffer) {
        error = zip_error_strerror(&zipError);
        zip_error_fini(&zipError);
        return false;
    }
    zip_t* zip = zip_open_from_source(buffer, ZIP_TRUNCATE, &zipError);
    if (!zip) {
        error = zip_error_strerror(&zipError);
        zip_error_fini(&zipError);
        // A failed open does not take the buffer over, so it is still ours to free.
        zip_source_free(buffer);
        return false;
    }
    zip_error_fini(&zipError);
    zip_source_keep(buffer); // the archive's bytes are read from it after zip_close()

    bool ok = true;
    for (const auto& [name, content] : files) {
        // `files` outlives zip_close(), so libzip may read the contents in place.
        zip_source_t* source = zip_source_buffer(zip, content.data(), content.size(), 0);
        if (!source || zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            // libzip owns the source only once zip_file_add() has succeeded.
            if (source)
                zip_source_free(source);
            error = zip_strerror(zip);
            ok = false;
            break;
        }
    }
    if (!ok) {
        zip_discard(zip);
        zip_source_free(buffer);
        return false;
    }
    if (zip_close(zip) < 0) {
        error = zip_strerror(zip);
        // A failed zip_close() leaves the handle open, so it must still be discarded. The buffer
        // is freed separately because zip_source_keep() gave us a reference of our own.
        zip_discard(zip);
        zip_source_free(buffer);
        return false;
    }

    archive.clear();
    zip_stat_t stat;
    if (zip_source_stat(buffer, &stat) < 0 || zip_source_open(buffer) < 0) {
        error = "cannot read the archive back";
        zip_source_free(buffer);
        return false;
    }
    archive.resize(static_cast<std::size_t>(stat.size));
    const zip_int64_t read = archive.empty() ? 0 : zip_source_read(buffer, &archive[0], stat.size);
    zip_source_close(buffer);
    zip_source_free(buffer);
    if (read != static_cast<zip_int64_t>(stat.size)) {
        error = "cannot read the archive back";
        return false;
    }
    return true;
}
