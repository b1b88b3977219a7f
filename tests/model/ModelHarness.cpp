#include "tests/model/ModelHarness.h"

#include <QDir>

namespace quillmere::test {

namespace {

ServiceBundle fakeBundle(const QString &dir)
{
    // Any existing files will do: the fake transport starts nothing.
    const QString exe = QCoreApplication::applicationFilePath();
    return ServiceBundle{.executable = exe, .runtime = exe, .resources = dir, .script = exe, .info = {}};
}

} // namespace

ModelHarness::ModelHarness(bool useDefaults, Workspace initial, std::shared_ptr<ondevice::OnDeviceModel> onDevice)
    : snapshot(std::move(initial))
{
    m_settingsView = std::make_unique<QSettings>(settingsPath(), QSettings::IniFormat);
    WorkspaceSetup setup;
    setup.service = std::make_unique<Service>(fakeBundle(m_dir.path()), [this] {
        auto transport = std::make_unique<FakeTransport>();
        m_transport = transport.get();
        QObject::connect(transport.get(), &FakeTransport::requestWritten, transport.get(),
                         [this](const json::Value &request) {
                             const json::Value copy = request;
                             QTimer::singleShot(0, m_transport, [this, copy] { answer(copy); });
                         });
        return transport;
    });
    setup.defaults = std::make_unique<QSettings>(settingsPath(), QSettings::IniFormat);
    setup.sleep = m_clock.sleeper();
    setup.onDeviceModel = std::move(onDevice);
    m_model = makeWorkspaceModel(m_dir.path(), useDefaults, std::move(setup));
}

// Ends every coroutine still waiting, so none outlives the test: the child
// exits (pending requests fail) and sleeping refreshes wake to a closed
// service.
ModelHarness::~ModelHarness()
{
    if (m_transport && m_transport->isRunning())
        m_transport->exit(0);
    m_clock.fire();
    QCoreApplication::processEvents();
    m_model.reset();
    QCoreApplication::processEvents();
}

QString ModelHarness::settingsPath() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("settings.ini"));
}

std::unique_ptr<WorkspaceModel> ModelHarness::secondModel(bool useDefaults)
{
    WorkspaceSetup setup;
    setup.defaults = std::make_unique<QSettings>(settingsPath(), QSettings::IniFormat);
    setup.sleep = m_clock.sleeper();
    return makeWorkspaceModel(m_dir.path(), useDefaults, std::move(setup));
}

void ModelHarness::start()
{
    m_model->store().service().start(m_dir.path(), true);
    event({{"event", "ready"}});
}

void ModelHarness::answer(const json::Value &request)
{
    const std::string name = request.at("name").get<std::string>();
    json::Value line;
    if (name == "snapshot" && answerSnapshots && !handlers.contains(name)) {
        line = data(encode(snapshot));
    } else if (const auto it = handlers.find(name); it != handlers.end()) {
        line = it->second(request.at("input"));
    } else {
        m_waiting.push_back(request);
        return;
    }
    line["id"] = request.at("id");
    ++m_answered;
    m_transport->sendLine(line);
}

std::vector<json::Value> ModelHarness::requests(const std::string &name) const
{
    std::vector<json::Value> out;
    for (const json::Value &r : m_transport->written) {
        if (name.empty() || r.at("name") == name)
            out.push_back(r);
    }
    return out;
}

json::Value ModelHarness::lastRequest(const std::string &name) const
{
    const auto all = requests(name);
    return all.empty() ? json::Value() : all.back();
}

void ModelHarness::reply(const std::string &name, json::Value line)
{
    EXPECT_TRUE(waitUntil([&] { return unanswered(name) > 0; })) << "no request " << name;
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        if (it->at("name") == name) {
            line["id"] = it->at("id");
            m_waiting.erase(it);
            ++m_answered;
            m_transport->sendLine(line);
            return;
        }
    }
}

std::size_t ModelHarness::unanswered(const std::string &name) const
{
    return static_cast<std::size_t>(
        std::count_if(m_waiting.begin(), m_waiting.end(), [&](const json::Value &r) { return r.at("name") == name; }));
}

void ModelHarness::runRefresh()
{
    const std::size_t before = requests("snapshot").size();
    // A long snapshot is decoded on a worker thread after its reply is read:
    // the refresh has run only once the store applied it.
    int applied = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&m_model->store(), &WorkspaceStore::refreshed, [&applied] { ++applied; });
    EXPECT_TRUE(waitUntil([&] { return m_clock.waiting > 0; })) << "no refresh is waiting";
    m_clock.fire();
    EXPECT_TRUE(waitUntil([&] { return requests("snapshot").size() > before; }));
    settle();
    if (answerSnapshots && !handlers.contains("snapshot")) {
        EXPECT_TRUE(waitUntil([&] { return applied > 0; })) << "the snapshot was never applied";
    }
    QObject::disconnect(counting);
    settle();
}

bool ModelHarness::settled() const
{
    return !m_transport || m_transport->written.size() == m_answered + m_waiting.size();
}

// Settled twice, with the events posted meanwhile processed between: a reply
// may post the work that writes the next request.
void ModelHarness::settle()
{
    for (int stable = 0; stable < 2;) {
        if (!waitUntil([&] { return settled(); })) {
            ADD_FAILURE() << "a request is still unanswered";
            return;
        }
        QCoreApplication::processEvents();
        stable = settled() ? stable + 1 : 0;
    }
}

} // namespace quillmere::test

#include "moc_ModelHarness.cpp"
