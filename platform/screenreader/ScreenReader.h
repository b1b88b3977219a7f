#pragma once

#include <QString>

#include <vector>

namespace quillmere::platform {

// Speaks short status texts through the user's screen reader.
class ScreenReader
{
public:
    virtual ~ScreenReader() = default;

    // A screen reader is listening.
    virtual bool isActive() const = 0;
    // Says the text once; nothing while no screen reader listens.
    virtual void announce(const QString &text) = 0;
};

// Records announcements (tests); active unless told otherwise.
class FakeScreenReader : public ScreenReader
{
public:
    bool isActive() const override { return active; }
    void announce(const QString &text) override { announced.push_back(text); }

    bool active = true;
    std::vector<QString> announced;
};

} // namespace quillmere::platform
