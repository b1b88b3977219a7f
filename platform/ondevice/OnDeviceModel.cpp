#include "platform/ondevice/OnDeviceModel.h"

namespace quillmere::ondevice {

namespace {

class UnavailableSession : public OnDeviceSession
{
public:
    QCoro::Task<pairwell::json::Value> respond(std::string, GenerationSchema) override
    {
        throw OnDeviceUnavailableError();
        co_return pairwell::json::Value();
    }
    void cancel() override {}

private:
    class OnDeviceUnavailableError : public pairwell::Error
    {
    public:
        std::string description() const override { return *unavailableReason(Availability::notEligible); }
    };
};

} // namespace

std::optional<std::string> unavailableReason(Availability availability)
{
    switch (availability) {
    case Availability::available:
        return std::nullopt;
    case Availability::notReady:
        return "The on-device model is getting ready. Try again shortly or add details yourself.";
    case Availability::notEligible:
        break;
    }
    return "On-device model drafting is unavailable on this device.";
}

void Cancellation::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    if (auto abort = std::move(m_abort)) {
        m_abort = nullptr;
        abort();
    }
}

void Cancellation::check() const
{
    if (m_cancelled)
        throw CancelledError();
}

void Cancellation::watch(std::function<void()> abort)
{
    if (m_cancelled) {
        abort();
        return;
    }
    m_abort = std::move(abort);
}

std::unique_ptr<OnDeviceSession> UnavailableOnDeviceModel::makeSession(std::string)
{
    return std::make_unique<UnavailableSession>();
}

} // namespace quillmere::ondevice
