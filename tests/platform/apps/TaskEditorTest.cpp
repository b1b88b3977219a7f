#include "platform/apps/TaskEditor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmere::platform {
namespace {

struct Started
{
    QString program;
    QStringList arguments;
};

TEST(TaskEditor, OpensTheFirstInstalledEditorWithTheFolderAsOneArgument)
{
    QTemporaryDir dir;
    const auto install = [&](const QString &name) {
        QFile file(QDir(dir.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    std::vector<Started> started;
    bool starts = true;
    FakeFileRevealer revealer;
    TaskEditor editor(
        {.applicationFolders = {dir.path()},
         .findExecutable = [](const QString &name) { return name == "gio" ? QStringLiteral("/usr/bin/gio") : QString(); },
         .startDetached =
             [&](const QString &program, const QStringList &arguments) {
                 started.push_back({program, arguments});
                 return starts;
             }},
        revealer);

    EXPECT_EQ(editor.name(), "");
    editor.open("/work/my project");
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(revealer.revealed, (std::vector<QString>{"/work/my project"})) << "no editor: shown in Files";

    install("org.kde.kate.desktop");
    install("cursor.desktop");
    EXPECT_EQ(editor.name(), "Cursor") << "the list's order, not the folder's";
    editor.open("/work/my project; rm -rf ~");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, "/usr/bin/gio");
    EXPECT_EQ(started[0].arguments, (QStringList{"launch", QDir(dir.path()).filePath("cursor.desktop"),
                                                 "/work/my project; rm -rf ~"}));

    starts = false;
    editor.open("/work/other");
    EXPECT_EQ(revealer.revealed.back(), "/work/other") << "a launch that fails falls back to Files";
}

} // namespace
} // namespace quillmere::platform
