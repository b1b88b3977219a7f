#pragma once

#include "workspace-service/Context.h"
#include "workspace-service/agents/RunSignal.h"
#include "workspace-service/runner/ConversationWriter.h"
#include "workspace-service/runner/FolderLocks.h"
#include "workspace-service/runner/RunClock.h"
#include "workspace-service/runner/RunStore.h"

#include <chrono>
#include <functional>
#include <string>

namespace quillmere::workspace {

// What the app hears about runs: "task-run" for a task whose run or
// conversation changed, "changed" when the snapshot did.
struct RunEvents
{
    std::function<void(const std::string &taskId)> taskRun;
    std::function<void()> changed;
    // The database can no longer be used (it is corrupt, gone, unwritable):
    // the service says so and ends, as it does when a request meets it.
    std::function<void(const std::string &message)> storeFailed;
};

struct RunTimings
{
    // How long an agent may take to answer its handshake.
    std::chrono::milliseconds handshake{60'000};
    // Between the steps of a stop: the in-protocol interrupt, SIGTERM, SIGKILL.
    std::chrono::milliseconds stopGrace{5'000};
    // How long an agent may go on running once it closed its output: past
    // it, nothing it does can be heard, and it is stopped.
    std::chrono::milliseconds exitAfterOutput{5'000};
    // How long a goal session of the service waits for each of Codex's
    // answers (the service waits with it), and how long it stays open
    // once nobody looks at the goal.
    std::chrono::milliseconds goalAnswer{5'000};
    std::chrono::milliseconds goalIdle{30'000};
    // How long a Codex that said nothing in time about goals is left before
    // the service asks it again (asking holds the service for the wait).
    std::chrono::milliseconds goalAskAgain{60'000};
};

// What the supervisor shares with its sessions.
struct RunContext
{
    Database &db;
    ServiceState &state;
    RunClock &clock;
    ConversationWriter &writer;
    FolderLocks &locks;
    RunEvents events;
    RunTimings timings;
    // Takes the subscription limits an agent reported.
    std::function<void(Agent, const agents::LimitsSignal &)> limits;
    // Takes the models an agent said it offers.
    std::function<void(Agent, const agents::ModelsSignal &)> models;

    std::string now() const;
    // Loads the run, lets `change` edit it, saves it in a transaction of its
    // own and tells the app. False when the run is gone.
    bool updateRun(const std::string &runId, const std::function<void(StoredRun &)> &change);
    void taskRun(const std::string &taskId) const;
    void changed() const;
    // Runs work that the event loop started (agent output, a timer): a store
    // failure must not escape into Qt's loop.
    void guarded(const std::function<void()> &work) const;
};

} // namespace quillmere::workspace
