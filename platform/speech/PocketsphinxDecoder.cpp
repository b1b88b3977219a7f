#include "platform/speech/PocketsphinxDecoder.h"

#include <pocketsphinx.h>

#include <filesystem>

namespace quillmere::platform {

PocketsphinxDecoder::Model PocketsphinxDecoder::installedEnglish()
{
    const std::string root = "/usr/share/pocketsphinx/model/en-us/";
    return {.acoustic = root + "en-us", .languageModel = root + "en-us.lm.bin",
            .dictionary = root + "cmudict-en-us.dict"};
}

bool PocketsphinxDecoder::installed(const Model &model)
{
    std::error_code ec;
    return std::filesystem::is_directory(model.acoustic, ec) && std::filesystem::is_regular_file(model.dictionary, ec)
           && std::filesystem::is_regular_file(model.languageModel, ec);
}

PocketsphinxDecoder::PocketsphinxDecoder(const Model &model, const std::optional<std::string> &jsgf)
{
    if (!installed(model))
        return;
    // Its log goes nowhere: it would fill the app's stderr with every frame.
    cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.acoustic.c_str(), "-dict",
                                   model.dictionary.c_str(), "-logfn", "/dev/null", nullptr);
    if (!config)
        return;
    if (!jsgf)
        cmd_ln_set_str_r(config, "-lm", model.languageModel.c_str());
    m_decoder = ps_init(config);
    cmd_ln_free_r(config);
    if (m_decoder && jsgf) {
        if (ps_set_jsgf_string(m_decoder, "grammar", jsgf->c_str()) < 0 || ps_set_search(m_decoder, "grammar") < 0) {
            ps_free(m_decoder);
            m_decoder = nullptr;
        }
    }
}

PocketsphinxDecoder::~PocketsphinxDecoder()
{
    if (m_decoder) {
        if (m_started)
            ps_end_utt(m_decoder);
        ps_free(m_decoder);
    }
}

void PocketsphinxDecoder::start()
{
    if (!m_decoder)
        return;
    if (m_started)
        ps_end_utt(m_decoder);
    m_started = ps_start_utt(m_decoder) >= 0;
}

std::string PocketsphinxDecoder::hypothesis()
{
    std::int32_t score = 0;
    const char *hyp = ps_get_hyp(m_decoder, &score);
    return hyp ? std::string(hyp) : std::string();
}

std::string PocketsphinxDecoder::feed(const std::int16_t *samples, std::size_t count)
{
    if (!m_decoder || !m_started)
        return {};
    ps_process_raw(m_decoder, samples, count, FALSE, FALSE);
    return hypothesis();
}

std::string PocketsphinxDecoder::finish()
{
    if (!m_decoder || !m_started)
        return {};
    ps_end_utt(m_decoder);
    m_started = false;
    return hypothesis();
}

} // namespace quillmere::platform
