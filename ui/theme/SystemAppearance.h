#pragma once

#include "pairwell/theme/QuillmereColors.h"

#include <QDBusVariant>
#include <QObject>

class QVariant;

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

// Reads the XDG desktop portal's settings over D-Bus and follows their
// changes. Without a portal (or a session bus) the system reads as light,
// with motion.
class PortalAppearance : public SystemAppearance
{
    Q_OBJECT

public:
    explicit PortalAppearance(QObject *parent = nullptr);

    pairwell::ColorScheme colorScheme() const override { return m_scheme; }
    bool reduceMotion() const override { return m_reduceMotion; }

    // The portal's "color-scheme": 1 prefers dark; 0 (no preference), 2
    // (prefers light) and anything unreadable read as light. Values may come
    // wrapped in one or two variants.
    static pairwell::ColorScheme colorSchemeFromPortal(const QVariant &value);
    // GNOME's "enable-animations" turned off asks for reduced motion.
    static bool reduceMotionFromPortal(const QVariant &value);

private slots:
    void settingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void read(const QString &group, const QString &key);
    void apply(const QString &group, const QString &key, const QVariant &value);

    pairwell::ColorScheme m_scheme = pairwell::ColorScheme::light;
    bool m_reduceMotion = false;
};
