#pragma once

#include "pairwell/Error.h"

#include <QString>

#include <filesystem>

namespace quillmere::relay {

// The folder of one profile where the relay's plaintext (a snapshot, a
// request, a receipt, a task file) lives while a save or a read is under
// way: `$XDG_RUNTIME_DIR/quillmere/relay-<digest of the profile's path>`, or,
// where there is no runtime folder (under sudo, in a container),
// `relay-files` in the profile.
std::filesystem::path privateRelayFolder(const QString &profile,
                                         const QString &runtimeFolder = qEnvironmentVariable("XDG_RUNTIME_DIR"));

// Makes that folder, and `quillmere` above it in the runtime folder, the
// user's alone (0700), each a real folder of this user and never a link, and
// sweeps what a crashed run left in it: only the app holding the profile's
// lock uses the folder, so nothing else's files go. Throws
// PrivateRelayFolderError.
std::filesystem::path preparePrivateRelayFolder(const QString &profile,
                                                const QString &runtimeFolder = qEnvironmentVariable("XDG_RUNTIME_DIR"));

class PrivateRelayFolderError : public pairwell::Error
{
public:
    explicit PrivateRelayFolderError(std::string detail) : m_detail(std::move(detail)) {}
    std::string description() const override;
    // What failed where, for a log.
    const std::string &detail() const { return m_detail; }

private:
    std::string m_detail;
};

} // namespace quillmere::relay
