#pragma once

// The repository both halves of the changes benchmark read: 2,000 files of
// 40 lines in 20 folders, committed, then every file with 4 lines changed
// and 2 added (2 MiB of diff).
#include <QProcess>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <string>

namespace quillmere::bench {

inline void git(const QString &folder, const QStringList &args)
{
    QProcess p;
    p.start("git", QStringList{"-C", folder} + args);
    p.waitForFinished(-1);
}

inline const QTemporaryDir &repository()
{
    static QTemporaryDir dir;
    static bool made = false;
    if (made)
        return dir;
    made = true;
    const QString root = dir.path();
    git(root, {"init", "-q"});
    const auto write = [&](int i, bool changed) {
        const std::string folder = root.toStdString() + "/src" + std::to_string(i % 20);
        std::filesystem::create_directories(folder);
        std::ofstream out(folder + "/file" + std::to_string(i) + ".txt");
        for (int line = 0; line < 40 + (changed ? 2 : 0); ++line)
            out << (changed && line % 10 == 0 ? "changed " : "line ") << line << " of file " << i << '\n';
    };
    for (int i = 0; i < 2000; ++i)
        write(i, false);
    git(root, {"add", "-A"});
    git(root, {"-c", "user.name=Q", "-c", "user.email=q@example.invalid", "commit", "-q", "-m", "base"});
    for (int i = 0; i < 2000; ++i)
        write(i, true);
    return dir;
}

} // namespace quillmere::bench
