#include "tests/support/fake-agent/FakeAgent.h"

#include <QDir>
#include <QFile>

#include <fstream>
#include <stdexcept>

namespace quillmere::test {

FakeAgent::FakeAgent()
{
    const QString bin = m_dir.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    for (const char *name : {"claude", "codex", "gemini"})
        if (!QFile::link(QStringLiteral(QUILLMERE_FAKE_AGENT_EXE), bin + '/' + QLatin1String(name)))
            throw std::runtime_error("cannot link the fake agent into " + bin.toStdString());
}

std::string FakeAgent::scriptFile(const std::string &persona) const
{
    return m_dir.filePath(QString::fromStdString("scenario" + (persona.empty() ? "" : "-" + persona) + ".jsonl"))
        .toStdString();
}

void FakeAgent::script(const std::vector<Json> &steps, const std::string &persona)
{
    std::string text;
    for (const auto &step : steps)
        text += step.dump() + "\n";
    scriptText(text, persona);
}

void FakeAgent::scriptText(const std::string &jsonl, const std::string &persona)
{
    std::ofstream(scriptFile(persona), std::ios::trunc) << jsonl;
    if (!persona.empty())
        m_personas.push_back(persona);
}

std::string FakeAgent::binFolder() const
{
    return m_dir.filePath(QStringLiteral("bin")).toStdString();
}

std::string FakeAgent::path() const
{
    return binFolder() + ":" + qEnvironmentVariable("PATH").toStdString();
}

std::string FakeAgent::recordFile() const
{
    return m_dir.filePath(QStringLiteral("record.jsonl")).toStdString();
}

QProcessEnvironment FakeAgent::environment(QProcessEnvironment base) const
{
    base.insert(QStringLiteral("PATH"), QString::fromStdString(path()));
    base.insert(QStringLiteral("QUILLMERE_FAKE_AGENT_SCRIPT"), QString::fromStdString(scriptFile({})));
    for (const auto &persona : m_personas)
        base.insert(QStringLiteral("QUILLMERE_FAKE_AGENT_SCRIPT_") + QString::fromStdString(persona).toUpper(),
                    QString::fromStdString(scriptFile(persona)));
    base.insert(QStringLiteral("QUILLMERE_FAKE_AGENT_RECORD"), QString::fromStdString(recordFile()));
    base.insert(QStringLiteral("QUILLMERE_FAKE_AGENT_GOALS_FILE"), m_dir.filePath(QStringLiteral("codex-goals.json")));
    return base;
}

std::vector<FakeAgent::Json> FakeAgent::records() const
{
    std::vector<Json> out;
    std::ifstream in(recordFile());
    std::string line;
    while (std::getline(in, line)) {
        // A line without its newline is one the agent is still writing.
        if (in.eof())
            break;
        if (!line.empty())
            out.push_back(Json::parse(line));
    }
    return out;
}

std::vector<pid_t> FakeAgent::pids() const
{
    std::vector<pid_t> out;
    for (const Json &record : records())
        for (const char *key : {"pid", "grandchild", "escaped"})
            if (record.contains(key))
                out.push_back(record[key].get<pid_t>());
    return out;
}

} // namespace quillmere::test
