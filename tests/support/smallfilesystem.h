#pragma once

// A small tmpfs over a folder, for tests of a small, full or read-only disk.
#include <QFile>
#include <QProcess>
#include <QString>

// A small tmpfs mounted over a folder for the life of the object (root only), unmounted again at the end.
class SmallFileSystem {
public:
    // readOnly: mounted read-only, which not even root can write to.
    SmallFileSystem(const QString& folder, const QString& size, bool readOnly = false)
        : m_folder(folder)
    {
        QProcess mount;
        mount.start(QStringLiteral("mount"),
            { "-t", "tmpfs", "-o", "size=" + size + (readOnly ? ",ro" : ""), "tmpfs", folder });
        m_mounted = mount.waitForFinished(10000) && mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0;
        m_error = QString::fromLocal8Bit(mount.readAllStandardError());
    }
    ~SmallFileSystem()
    {
        if (!m_mounted)
            return;
        QProcess umount;
        umount.start(QStringLiteral("umount"), { QStringLiteral("-l"), m_folder });
        umount.waitForFinished(10000);
    }
    bool isMounted() const { return m_mounted; }
    QString error() const { return m_error; }

    // Writes a filler file until the file system has no room left; the bytes written.
    qint64 fill() const
    {
        QFile filler(m_folder + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly))
            return 0;
        const QByteArray block(64 * 1024, 'x');
        qint64 total = 0;
        for (qint64 n = 0; (n = filler.write(block)) > 0 && filler.flush();)
            total += n;
        // Byte by byte into the last partial block.
        while (filler.write("x", 1) == 1 && filler.flush())
            ++total;
        return total;
    }

private:
    QString m_folder;
    bool m_mounted = false;
    QString m_error;
};
