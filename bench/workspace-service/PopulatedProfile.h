#pragma once

// A workspace service profile with a given number of tasks, made once per
// process and kept in a temporary folder.
#include "workspace-service/WorkspaceService.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sqlite3.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace quillmere::bench {

namespace fs = std::filesystem;
using pairwell::json::Value;

// The service in this process, without agents, over `profile`.
inline quillmere::workspace::WorkspaceService::Options serviceOptions(const fs::path &profile)
{
    return {.profile = profile,
            .appVersion = "1",
            .toolFolders = {},
            .servesAgents = false,
            .announce = {},
            .executable = {},
            .adapters = {},
            .runEvents = {},
            .runTimings = {},
            .runClock = nullptr,
            .catalogFile = {},
            .resourceFolder = {}};
}

// A profile with `count` tasks over ten projects, written in one transaction.
inline fs::path populatedProfile(int count)
{
    static std::map<int, fs::path> made;
    if (auto it = made.find(count); it != made.end())
        return it->second;
    std::string pattern = (fs::temp_directory_path() / "wsbench-XXXXXX").string();
    const fs::path profile = fs::path(::mkdtemp(pattern.data())) / "profile";
    quillmere::workspace::WorkspaceService service(serviceOptions(profile));
    std::vector<std::string> boards;
    for (int b = 0; b < 10; ++b)
        boards.push_back(
            (*service.handle("create_board", {{"name", "Project " + std::to_string(b)}}).data)["board"]["id"]);
    sqlite3 *db = nullptr;
    sqlite3_open((profile / "quillmere.sqlite").c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO tasks (id, task_key, board_id, title, notes, plan_markdown, issue_type, status, "
                       "priority, definition_of_done, position, all_order, deleted, revision, created_at, updated_at) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'Issue', ?7, ?8, ?9, ?10, ?10, 0, 1, "
                       "'2026-12-01T10:00:00.000Z', '2026-12-01T10:00:00.000Z')",
                       -1, &insert, nullptr);
    const char *statuses[] = {"To do", "In progress", "Done", "To do"};
    const char *priorities[] = {"Urgent", "High", "Medium", "Low", "None"};
    const std::string notes(200, 'n'), plan = "# Plan\n\n- step one\n- step two\n";
    for (int i = 0; i < count; ++i) {
        char id[40], key[16];
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
        std::snprintf(key, sizeof key, "PRO-%03d", i + 1);
        const std::string title = "Task number " + std::to_string(i) + " with a readable title";
        sqlite3_bind_text(insert, 1, id, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, key, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, boards[std::size_t(i % 10)].c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, title.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 5, notes.c_str(), -1, SQLITE_STATIC);
        if (i % 4 == 0)
            sqlite3_bind_text(insert, 6, plan.c_str(), -1, SQLITE_STATIC);
        else
            sqlite3_bind_null(insert, 6);
        sqlite3_bind_text(insert, 7, statuses[i % 4], -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 8, priorities[i % 5], -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 9, "It works", -1, SQLITE_STATIC);
        sqlite3_bind_int64(insert, 10, std::int64_t(i) * 1024);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    made[count] = profile;
    return profile;
}

} // namespace quillmere::bench
