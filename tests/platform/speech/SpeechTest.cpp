// The on-device decoder hears speech that espeak-ng says: words in, the same
// words out, through pocketsphinx's US English model.
#include "platform/speech/PocketsphinxDecoder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

using quillmere::platform::PocketsphinxDecoder;

namespace {

// 16-bit mono PCM of a WAV file, resampled to 16 kHz; empty when unreadable.
std::vector<std::int16_t> samplesOf(const QByteArray &wav)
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
    const double step = double(rate) / PocketsphinxDecoder::kSampleRate;
    for (double pos = 0; pos + 1 < double(in.size()); pos += step) {
        const auto i = std::size_t(pos);
        const double frac = pos - double(i);
        out.push_back(std::int16_t(in[i] * (1 - frac) + in[i + 1] * frac));
    }
    return out;
}

std::vector<std::int16_t> spoken(const QString &words)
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

} // namespace

TEST(PocketsphinxDecoder, HearsSpokenWordsThroughASmallGrammar)
{
    const auto model = PocketsphinxDecoder::installedEnglish();
    ASSERT_TRUE(PocketsphinxDecoder::installed(model)) << "pocketsphinx-en-us is installed by the set-up";
    PocketsphinxDecoder decoder(model, std::string("#JSGF V1.0;\ngrammar doors;\n"
                                                   "public <command> = (open | close | lock) the (door | window);\n"));
    ASSERT_TRUE(decoder.valid());
    for (const char *sentence : {"open the window", "close the door"}) {
        SCOPED_TRACE(sentence);
        const auto samples = spoken(QString::fromLatin1(sentence));
        ASSERT_FALSE(samples.empty()) << "espeak-ng said nothing";
        decoder.start();
        // Fed in microphone-sized buffers, with partial results on the way.
        std::string partial;
        for (std::size_t at = 0; at < samples.size(); at += 1024)
            partial = decoder.feed(samples.data() + at, std::min<std::size_t>(1024, samples.size() - at));
        EXPECT_EQ(decoder.finish(), sentence);
    }
    // Without a started utterance nothing is decoded.
    EXPECT_EQ(decoder.feed(nullptr, 0), "");
}

TEST(PocketsphinxDecoder, AMissingModelGivesNoDecoder)
{
    PocketsphinxDecoder decoder({.acoustic = "/nonexistent", .languageModel = "/nonexistent", .dictionary = "/x"});
    EXPECT_FALSE(decoder.valid());
    decoder.start();
    EXPECT_EQ(decoder.finish(), "");
}
