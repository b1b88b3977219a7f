#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmere::platform {

// Two XDG applications folders in a temporary folder: the user's, then the
// system's, as the launchers search them.
class ApplicationFoldersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(user()));
        ASSERT_TRUE(QDir().mkpath(system()));
    }

    QString user() const { return m_dir.filePath(QStringLiteral("user")); }
    QString system() const { return m_dir.filePath(QStringLiteral("system")); }

    // Empties both folders.
    void clearFolders()
    {
        QDir(user()).removeRecursively();
        QDir(system()).removeRecursively();
        SetUp();
    }

    // An application's desktop entry; returns its path.
    QString writeEntry(const QString &folder, const QString &name, const QByteArray &lines)
    {
        const QString path = QDir(folder).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nExec=false %F\n" + lines);
        return path;
    }

    QTemporaryDir m_dir;
};

} // namespace quillmere::platform
