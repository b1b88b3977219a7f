// Plays the workspace service for the client's tests. Its second argument is
// a script file: the lines before a line "--eof--" are printed at start, the
// lines after it when standard input ends, just before exiting with status 0.
// Each request's "name" picks what it does; see the cases below.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char **environ;

namespace {

using nlohmann::json;

void print(const std::string &text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void reply(const std::string &id, const json &data)
{
    print(json{{"id", id}, {"data", data}}.dump() + "\n");
}

std::string replaced(std::string text, const std::string &id)
{
    for (std::size_t at = text.find("$ID"); at != std::string::npos; at = text.find("$ID", at + id.size()))
        text.replace(at, 3, id);
    return text;
}

json environment(int argc, char **argv)
{
    json args = json::array();
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    json env = json::object();
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        env[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
    }
    char cwd[4096] = {};
    return json{{"argv", args}, {"cwd", getcwd(cwd, sizeof cwd) ? cwd : ""}, {"env", env}};
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> atStart, atEnd;
    if (argc > 1) {
        std::ifstream script(argv[1]);
        bool end = false;
        for (std::string line; std::getline(script, line);) {
            if (line == "--eof--")
                end = true;
            else
                (end ? atEnd : atStart).push_back(line);
        }
    }
    for (const auto &line : atStart)
        print(line + "\n");

    std::vector<std::pair<std::string, json>> held;
    for (std::string line; std::getline(std::cin, line);) {
        // Large requests only need their size: the client writes "id" first
        // and "name" last, so they are read without parsing the rest.
        if (line.ends_with(R"(,"name":"size"})") && line.starts_with(R"({"id":")")) {
            reply(line.substr(7, 36), line.size());
            continue;
        }
        const json request = json::parse(line, nullptr, false);
        if (!request.is_object())
            continue;
        const std::string id = request.value("id", "");
        const std::string name = request.value("name", "");
        const json input = request.value("input", json::object());
        if (name == "reply") {
            // Sends input.reply with the request's id, input.times times.
            json message = input.value("reply", json::object());
            message["id"] = id;
            for (int i = 0; i < input.value("times", 1); ++i)
                print(message.dump() + "\n");
        } else if (name == "raw") {
            // Writes each of input.chunks as it is ("$ID" is the request's
            // id), pausing between them so they arrive as separate reads.
            for (const auto &chunk : input.at("chunks")) {
                print(replaced(chunk.get<std::string>(), id));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        } else if (name == "hold") {
            // Keeps replies back until input.of requests are held, then
            // answers them in reverse order with their input.data.
            held.emplace_back(id, input.value("data", json()));
            if (static_cast<int>(held.size()) == input.value("of", 1)) {
                for (auto it = held.rbegin(); it != held.rend(); ++it)
                    reply(it->first, it->second);
                held.clear();
            }
        } else if (name == "environment") {
            reply(id, environment(argc, argv));
        } else if (name == "exit") {
            std::_Exit(input.value("status", 0));
        } else if (name == "close-output") {
            close(STDOUT_FILENO);
        } else if (name == "close-input") {
            close(STDIN_FILENO);
            reply(id, nullptr);
            std::this_thread::sleep_for(std::chrono::seconds(30));
            return 0;
        }
    }
    for (const auto &line : atEnd)
        print(line + "\n");
    return 0;
}
