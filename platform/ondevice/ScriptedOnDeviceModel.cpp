#include "platform/ondevice/ScriptedOnDeviceModel.h"

#include <QPointer>
#include <qcoro/qcorosignal.h>

namespace quillmere::ondevice {

class ScriptedSession : public OnDeviceSession
{
public:
    ScriptedSession(ScriptedOnDeviceModel *model, std::string instructions)
        : m_model(model), m_instructions(std::move(instructions))
    {
    }

    QCoro::Task<pairwell::json::Value> respond(std::string prompt, GenerationSchema schema) override
    {
        QPointer<ScriptedOnDeviceModel> model = m_model;
        model->m_calls.push_back({.instructions = m_instructions, .prompt = prompt, .schema = schema});
        if (model->m_script.empty()) {
            ++model->m_unexpected;
            throw ScriptedOnDeviceModel::ModelError("The model was asked where no call was expected.");
        }
        const ScriptedOnDeviceModel::Reply reply = std::move(model->m_script.front());
        model->m_script.pop_front();
        if (reply.held) {
            ++model->m_waiting;
            co_await qCoro(model.data(), &ScriptedOnDeviceModel::wake);
            if (model)
                --model->m_waiting;
            if (m_cancelled && !reply.evenWhenCancelled)
                throw CancelledError();
        }
        if (const auto *sentence = std::get_if<std::string>(&reply.result))
            throw ScriptedOnDeviceModel::ModelError(*sentence);
        co_return std::get<pairwell::json::Value>(reply.result);
    }

    void cancel() override
    {
        m_cancelled = true;
        if (m_model)
            emit m_model->wake();
    }

private:
    QPointer<ScriptedOnDeviceModel> m_model;
    std::string m_instructions;
    bool m_cancelled = false;
};

void ScriptedOnDeviceModel::answer(pairwell::json::Value value)
{
    m_script.push_back(Reply{.result = std::move(value), .held = false, .evenWhenCancelled = false});
}

void ScriptedOnDeviceModel::fail(std::string sentence)
{
    m_script.push_back(Reply{.result = std::move(sentence), .held = false, .evenWhenCancelled = false});
}

void ScriptedOnDeviceModel::hold(pairwell::json::Value value, bool evenWhenCancelled)
{
    m_script.push_back(Reply{.result = std::move(value), .held = true, .evenWhenCancelled = evenWhenCancelled});
}

std::unique_ptr<OnDeviceSession> ScriptedOnDeviceModel::makeSession(std::string instructions)
{
    return std::make_unique<ScriptedSession>(this, std::move(instructions));
}

} // namespace quillmere::ondevice

#include "moc_ScriptedOnDeviceModel.cpp"
