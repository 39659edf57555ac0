/*
 * Writes a zip archive in memory from entries that are queued by chained add() calls and laid out
 * by bytes(). That pass writes each local header and its data while collecting the matching
 * central directory records in a second buffer, then appends the directory and the end record.
 * Names, data and attributes go in as given, without checks, while sizes, offsets and checksums
 * are computed to match them.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>

// Builds the bytes of a stored (uncompressed) zip archive entry by entry, with whatever names and Unix
// modes a test needs, including ones no well-behaved archiver would write.
class ZipFixture {
public:
    // The octal mode 0100644 is a regular file with rw-r--r--. Zip keeps a Unix mode in the upper
    // 16 bits of the external attributes, which gives 0x81A40000.
    static constexpr quint32 regularFile = 0100644u << 16;
    static constexpr quint32 symlink = 0xA1FF0000u; // lrwxrwxrwx; the entry's data is the link target

    ZipFixture& add(const QString& name, const QByteArray& data, quint32 externalAttributes = regularFile)
    {
        m_entries.append({ name.toUtf8(), data, externalAttributes });
        return *this;
    }

    QByteArray bytes() const
    {
        QByteArray out;
        QByteArray directory;
        for (const Entry& e : m_entries) {
            // Taken before the local header is appended, because the directory must point at that
            // header. With a 5-byte name and 10 bytes of data in the first entry, the second
            // starts at 30 + 5 + 10 = 45.
            const quint32 offset = quint32(out.size());
            const quint32 crc = crc32(e.data);
            putLe(out, 0x04034b50u, 4);
            putLe(out, 20, 2); // version needed
            putLe(out, 0, 2); // flags
            putLe(out, 0, 2); // stored
            putLe(out, 0, 2); // time
            // A DOS date packs years since 1980, month and day into 7, 4 and 5 bits: (0 << 9) | (1
            // << 5) | 1 = 0x21. The fixed date keeps the output identical from run to run.
            putLe(out, 0x21, 2); // 1980-01-01
            putLe(out, crc, 4);
            // Compressed and uncompressed size are the same for stored data.
            putLe(out, quint32(e.data.size()), 4);
            putLe(out, quint32(e.data.size()), 4);
            putLe(out, quint32(e.name.size()), 2);
            putLe(out, 0, 2);
            out += e.name;
            out += e.data;

            putLe(directory, 0x02014b50u, 4);
            putLe(directory, (3u << 8) | 20u, 2); // made by Unix, so the high attribute bits are a mode
            putLe(directory, 20, 2);
            putLe(directory, 0, 2);
            putLe(directory, 0, 2);
            putLe(directory, 0, 2);
            putLe(directory, 0x21, 2);
            putLe(directory, crc, 4);
            putLe(directory, quint32(e.data.size()), 4);
            putLe(directory, quint32(e.data.size()), 4);
            putLe(directory, quint32(e.name.size()), 2);
            putLe(directory, 0, 2); // extra
            putLe(directory, 0, 2); // comment
            putLe(directory, 0, 2); // disk
            putLe(directory, 0, 2); // internal attributes
            putLe(directory, e.attributes, 4);
            putLe(directory, offset, 4);
            directory += e.name;
        }
        // Must be read before the directory is appended, since it is where the directory starts.
        const quint32 directoryOffset = quint32(out.size());
        out += directory;
        putLe(out, 0x06054b50u, 4);
        putLe(out, 0, 2);
        putLe(out, 0, 2);
        // Entries on this disk and in total; the fields hold 16 bits, so 65,536 entries would be
        // written as 0.
        putLe(out, quint32(m_entries.size()), 2);
        putLe(out, quint32(m_entries.size()), 2);
        putLe(out, quint32(directory.size()), 4);
        putLe(out, directoryOffset, 4);
        putLe(out, 0, 2);
        return out;
    }

    // The CRC-32 of zip and 7z archives.
    static quint32 crc32(const QByteArray& data)
    {
        // Built once, on the first call: each slot holds the effect of shifting one byte value
        // through the reflected polynomial.
        static const std::array<quint32, 256> table = [] {
            std::array<quint32, 256> t {};
            for (quint32 n = 0; n < 256; ++n) {
                quint32 c = n;
                for (int k = 0; k < 8; ++k)
                    c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
                t[n] = c;
            }
            return t;
        }();
        // Starting from all ones makes leading zero bytes count. Empty data skips the loop, and
        // the final inversion then gives 0.
        quint32 crc = 0xFFFFFFFFu;
        for (const char ch : data)
            crc = table[(crc ^ quint8(ch)) & 0xFF] ^ (crc >> 8);
        return crc ^ 0xFFFFFFFFu;
    }

private:
    struct Entry {
        QByteArray name;
        QByteArray data;
        quint32 attributes;
    };
    QList<Entry> m_entries;

    // Appends the low size bytes, lowest first: 0x04034b50 with size 4 becomes 50 4B 03 04. A size
    // above 4 would shift by 32 bits or more, which is undefined for a quint32.
    static void putLe(QByteArray& out, quint32 value, int size)
    {
        for (int i = 0; i < size; ++i)
            out += char((value >> (8 * i)) & 0xFF);
    }
};
