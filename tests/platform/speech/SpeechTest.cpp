// The on-device decoder hears speech that espeak-ng says: words in, the same
// words out, through pocketsphinx's US English model.
#include "platform/speech/PocketsphinxDecoder.h"
#include "platform/speech/PocketsphinxSpeech.h"
#include "tests/support/SpokenSamples.h"

#include <gtest/gtest.h>

using quillmere::platform::PocketsphinxDecoder;
using quillmere::test::spoken;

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

TEST(PocketsphinxSpeech, ListensInEnglishAndInTheCLocaleOnly)
{
    ASSERT_TRUE(PocketsphinxDecoder::installed(PocketsphinxDecoder::installedEnglish()));
    quillmere::platform::PocketsphinxSpeech speech;
    for (const char *name : {"en_US", "en_GB", "C"})
        EXPECT_TRUE(speech.supportsOnDevice(QLocale(QString::fromLatin1(name)))) << name;
    for (const char *name : {"de_DE", "fr_FR", "ja_JP"})
        EXPECT_FALSE(speech.supportsOnDevice(QLocale(QString::fromLatin1(name)))) << name;
}
