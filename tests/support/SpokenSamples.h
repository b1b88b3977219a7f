#pragma once

// Speech for the on-device decoder's tests and benchmark: espeak-ng says the
// words, and its WAV file becomes 16 kHz mono 16-bit samples.
#include "platform/speech/PocketsphinxDecoder.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <cstring>
#include <vector>

namespace quillmere::test {

// 16-bit mono PCM of a WAV file, resampled to 16 kHz; empty when unreadable.
inline std::vector<std::int16_t> samplesOf(const QByteArray &wav)
{
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return {};
    int rate = 0;
    qsizetype at = 12;
    QByteArray data;
    while (at + 8 <= wav.size()) {
        const QByteArray id = wav.mid(at, 4);
        std::uint32_t size = 0;
        std::memcpy(&size, wav.constData() + at + 4, 4);
        if (id == "fmt " && size >= 16)
            std::memcpy(&rate, wav.constData() + at + 12, 4);
        if (id == "data")
            data = wav.mid(at + 8, qsizetype(size));
        at += 8 + qsizetype(size) + (size & 1);
    }
    if (rate <= 0 || data.isEmpty())
        return {};
    std::vector<std::int16_t> in(std::size_t(data.size()) / 2);
    std::memcpy(in.data(), data.constData(), in.size() * 2);
    std::vector<std::int16_t> out;
    const double step = double(rate) / platform::PocketsphinxDecoder::kSampleRate;
    for (double pos = 0; pos + 1 < double(in.size()); pos += step) {
        const auto i = std::size_t(pos);
        const double frac = pos - double(i);
        out.push_back(std::int16_t(in[i] * (1 - frac) + in[i + 1] * frac));
    }
    return out;
}

// The words as espeak-ng says them at 140 words a minute; empty when it
// cannot.
inline std::vector<std::int16_t> spoken(const QString &words)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("said.wav"));
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"), {QStringLiteral("-s"), QStringLiteral("140"), QStringLiteral("-w"), file, words});
    if (!espeak.waitForFinished(20000) || espeak.exitCode() != 0)
        return {};
    QFile wav(file);
    return wav.open(QIODevice::ReadOnly) ? samplesOf(wav.readAll()) : std::vector<std::int16_t>{};
}

} // namespace quillmere::test
