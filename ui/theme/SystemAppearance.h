#pragma once

#include "pairwell/theme/QuillmereColors.h"

#include <QDBusVariant>
#include <QObject>
#include <QVariant>

#include <map>
#include <memory>
#include <utility>

namespace quillmere::theme {

// The system's light or dark appearance (and reduced-motion wish), which the
// "Match System" theme follows. Light until known.
class SystemAppearance : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual pairwell::ColorScheme colorScheme() const = 0;
    virtual bool reduceMotion() const = 0;

signals:
    void changed();
};

// The XDG desktop portal's Settings interface, as the appearance reads it:
// one setting at a time, and the portal's news of a change.
class SettingsPortal : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Asks for a setting; `answered` follows if the portal has one.
    virtual void read(const QString &group, const QString &key) = 0;

signals:
    void answered(const QString &group, const QString &key, const QVariant &value);
    void settingChanged(const QString &group, const QString &key, const QVariant &value);
};

// The portal on the session bus. Without a bus or a portal nothing is ever
// answered.
class DBusSettingsPortal : public SettingsPortal
{
    Q_OBJECT

public:
    explicit DBusSettingsPortal(QObject *parent = nullptr);
    void read(const QString &group, const QString &key) override;

private slots:
    void busSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);
};

// A portal that answers from a table, or not at all while the table is
// empty; `change` plays the portal's news of a change (tests).
class FakeSettingsPortal : public SettingsPortal
{
    Q_OBJECT

public:
    using SettingsPortal::SettingsPortal;

    void read(const QString &group, const QString &key) override;
    void change(const QString &group, const QString &key, const QVariant &value);

    std::map<std::pair<QString, QString>, QVariant> values;
};

// Follows the desktop portal's light or dark preference and its wish for
// less motion. Until the portal answers (and without one) the system reads
// as light, with motion.
class PortalAppearance : public SystemAppearance
{
    Q_OBJECT

public:
    explicit PortalAppearance(std::unique_ptr<SettingsPortal> portal = std::make_unique<DBusSettingsPortal>(),
                              QObject *parent = nullptr);

    pairwell::ColorScheme colorScheme() const override { return m_scheme; }
    bool reduceMotion() const override { return m_reduceMotion; }

    // The portal's "color-scheme": 1 prefers dark; 0 (no preference), 2
    // (prefers light) and anything unreadable read as light. Values may come
    // wrapped in one or two variants.
    static pairwell::ColorScheme colorSchemeFromPortal(const QVariant &value);
    // GNOME's "enable-animations" turned off asks for reduced motion.
    static bool reduceMotionFromPortal(const QVariant &value);

private:
    void apply(const QString &group, const QString &key, const QVariant &value);

    std::unique_ptr<SettingsPortal> m_portal;
    pairwell::ColorScheme m_scheme = pairwell::ColorScheme::light;
    bool m_reduceMotion = false;
};

} // namespace quillmere::theme
