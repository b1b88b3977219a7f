#pragma once

#include <QString>

#include <vector>

namespace quillmere::platform {

// Shows a file or folder selected in the user's file manager.
class FileRevealer
{
public:
    virtual ~FileRevealer() = default;

    // Whether the path exists is not checked first: the file manager says so.
    virtual void reveal(const QString &path) = 0;
};

// The file manager's org.freedesktop.FileManager1 interface on the session
// bus; without one (or when the call fails), the item's parent folder opened
// as a URL.
class FileManagerRevealer : public FileRevealer
{
public:
    void reveal(const QString &path) override;
};

// Records what it was asked to reveal (tests).
class FakeFileRevealer : public FileRevealer
{
public:
    void reveal(const QString &path) override { revealed.push_back(path); }

    std::vector<QString> revealed;
};

} // namespace quillmere::platform
