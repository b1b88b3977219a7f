#pragma once

#include "service/Service.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillmere::test {

// The script of a child that is ready at once.
inline constexpr const char *kReadyScript = R"({"event":"ready"})";

// A profile folder and a bundle whose runtime is the test child.
class ServiceHarness : public ::testing::Test
{
protected:
    ServiceBundle bundle(const std::string &script = kReadyScript, BuildInfo info = {})
    {
        const QString scriptPath = m_dir.filePath(QStringLiteral("script.txt"));
        QFile file(scriptPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(script.data(), static_cast<qint64>(script.size()));
        return ServiceBundle{.executable = QStringLiteral(QUILLMERE_SERVICE_CHILD),
                             .runtime = QStringLiteral(QUILLMERE_SERVICE_CHILD),
                             .resources = m_dir.path(),
                             .script = scriptPath,
                             .info = std::move(info)};
    }

    QString profile() const { return m_dir.path(); }

    // A service that the fixture stops, and waits out, after the test.
    Service &make(ServiceBundle bundle)
    {
        return *m_services.emplace_back(std::make_unique<Service>(std::move(bundle)));
    }

    // A started service, ready when the script says "ready" first.
    Service &started(const std::string &script = kReadyScript)
    {
        Service &service = make(bundle(script));
        service.start(profile(), true);
        if (script.starts_with(kReadyScript)) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return service.isReady(); }, 10000));
        }
        return service;
    }

    // Children that outlived their test would keep the process objects of
    // their Service alive.
    void TearDown() override
    {
        for (const auto &service : m_services) {
            // The test's slots hold its locals, gone by now.
            QObject::disconnect(service.get(), nullptr, nullptr, nullptr);
            service->stop();
            if (!QTest::qWaitFor([&] { return !service->hasConnection(); }, 10000))
                ADD_FAILURE() << "the test child did not end";
        }
        m_services.clear();
    }

    // Sends a request and waits for its completion.
    static ServiceResult request(Service &service, const std::string &name, const json::Value &input)
    {
        // Shared with the completion, which outlives this call if it times out.
        auto result = std::make_shared<std::optional<ServiceResult>>();
        service.enqueue(name, input, [result](ServiceResult r) { *result = std::move(r); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result->has_value(); }, 30000)) << name;
        return *result ? std::move(**result) : ServiceResult{};
    }

    // The ServiceFailure a result failed with, if any.
    static std::optional<ServiceFailure> failureOf(const ServiceResult &result)
    {
        if (!result.error)
            return std::nullopt;
        try {
            std::rethrow_exception(result.error);
        } catch (const ServiceFailure &failure) {
            return failure;
        } catch (...) {
            return std::nullopt;
        }
    }

    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<Service>> m_services;
};

// What a typed call gave: the value or the exception it threw.
template <class T> using Outcome = std::variant<std::monostate, T, std::exception_ptr>;

template <class T> QCoro::Task<> catchInto(QCoro::Task<T> task, Outcome<T> *out)
{
    try {
        *out = co_await std::move(task);
    } catch (...) {
        *out = std::current_exception();
    }
}

template <class T> Outcome<T> awaitCall(QCoro::Task<T> task)
{
    Outcome<T> out;
    if (const std::exception_ptr late = run(catchInto(std::move(task), &out)))
        out = late;
    return out;
}

} // namespace quillmere::test
