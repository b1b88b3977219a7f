#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct ps_decoder_s;

namespace quillmere::platform {

// Speech to text on this computer through pocketsphinx: 16 kHz mono 16-bit
// samples in, the best hypothesis so far out. Only the US English model
// ships with Debian. Not thread-safe: one thread feeds one decoder.
class PocketsphinxDecoder
{
public:
    struct Model
    {
        std::string acoustic;
        std::string languageModel;
        std::string dictionary;
    };
    static constexpr int kSampleRate = 16000;

    // The model of pocketsphinx-en-us.
    static Model installedEnglish();
    static bool installed(const Model &model);

    // With a JSGF grammar, only its sentences are recognised (tests and
    // commands); without one, the language model's English.
    explicit PocketsphinxDecoder(const Model &model, const std::optional<std::string> &jsgf = std::nullopt);
    ~PocketsphinxDecoder();
    PocketsphinxDecoder(const PocketsphinxDecoder &) = delete;
    PocketsphinxDecoder &operator=(const PocketsphinxDecoder &) = delete;

    bool valid() const { return m_decoder != nullptr; }
    void start();
    // The hypothesis of everything fed since start().
    std::string feed(const std::int16_t *samples, std::size_t count);
    // Ends the utterance: the final hypothesis.
    std::string finish();

private:
    std::string hypothesis();

    ps_decoder_s *m_decoder = nullptr;
    bool m_started = false;
};

} // namespace quillmere::platform
