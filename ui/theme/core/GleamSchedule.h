#pragma once

#include <array>
#include <cstdint>

namespace quillmere::theme {

// The rhythm of the thinking text's gleam: a band sweeps across the text for
// `sweep` seconds at the start of every `cycle`, redrawn every
// `frameInterval` while it moves and once per cycle otherwise. Times are
// seconds since 2001-01-01 00:00 UTC, so every gleam on screen is in step.
struct GleamSchedule
{
    double sweep = 1.3;
    double cycle = 3.0;
    double frameInterval = 1.0 / 30.0;

    class Entries
    {
    public:
        Entries(double sweep, double cycle, double frameInterval, double start, bool lowFrequency)
            : m_sweep(sweep), m_cycle(cycle), m_frameInterval(frameInterval), m_cursor(start),
              m_lowFrequency(lowFrequency)
        {
        }
        // The next redraw time; the sequence never ends.
        double next();

    private:
        double m_sweep;
        double m_cycle;
        double m_frameInterval;
        double m_cursor;
        bool m_lowFrequency;
    };

    Entries entries(double start, bool lowFrequency) const
    {
        return Entries(sweep, cycle, frameInterval, start, lowFrequency);
    }

    // How far the band has travelled at time t, 0 to 1.
    double progress(double t) const;
};

double secondsSinceReferenceDate(std::int64_t msecsSinceEpoch);

// Where the band lies across a text of size w × h at progress p: a gradient
// from `start` to `end`, tilted 18° below the horizontal. `draws` is false
// between passes and for an empty text.
struct GleamBand
{
    bool draws = false;
    double halfLength = 0;
    double centre = 0;
    double startX = 0, startY = 0, endX = 0, endY = 0;

    static GleamBand at(double w, double h, double p);

    // The band's soft edge: how much of the bright text shows at each stop
    // along the gradient, clear at both ends.
    struct Stop
    {
        double at = 0;
        double opacity = 0;
    };
    static constexpr std::array<Stop, 7> kFalloff{
        {{0, 0}, {0.2, 0.12}, {0.35, 0.63}, {0.5, 1}, {0.65, 0.63}, {0.8, 0.12}, {1.0, 0}}};
};

} // namespace quillmere::theme
