#include "ui/theme/core/FileDialogFolders.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace FileDialogFolders = quillmere::theme::FileDialogFolders;

// Documents stands in the test's home; each case builds what exists.
TEST(FileDialogFolders, LastFolderOfThePurposeElseDocumentsElseHome)
{
    const QString home = QDir::homePath();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_TRUE(documents.startsWith(home)) << "the test's home is its own";
    QTemporaryDir used;
    const QString gone = used.path() + QStringLiteral("/gone");
    QTemporaryDir settingsFolder;
    QSettings settings(settingsFolder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    QDir(documents).removeRecursively();

    EXPECT_EQ(FileDialogFolders::startFolder(settings, QStringLiteral("export")), home) << "no Documents folder";
    ASSERT_TRUE(QDir().mkpath(documents));
    EXPECT_EQ(FileDialogFolders::startFolder(settings, QStringLiteral("export")), documents);

    // A chosen file remembers its folder, a chosen folder itself; per purpose.
    FileDialogFolders::remember(settings, QStringLiteral("export"), used.filePath(QStringLiteral("Backup.json")));
    FileDialogFolders::remember(settings, QStringLiteral("agentFolder"), used.path());
    EXPECT_EQ(FileDialogFolders::startFolder(settings, QStringLiteral("export")), used.path());
    EXPECT_EQ(FileDialogFolders::startFolder(settings, QStringLiteral("agentFolder")), used.path());
    EXPECT_EQ(FileDialogFolders::startFolder(settings, QStringLiteral("import")), documents);

    // A remembered folder that has gone since is passed over.
    ASSERT_TRUE(QDir().mkpath(gone));
    FileDialogFolders::remember(settings, QStringLiteral("export"), gone + QStringLiteral("/a.json"));
    EXPECT_EQ(FileDialogFolders::startFolder(settings, QStringLiteral("export")), gone);
    ASSERT_TRUE(QDir(gone).removeRecursively());
    EXPECT_EQ(FileDialogFolders::startFolder(settings, QStringLiteral("export")), documents);
}
