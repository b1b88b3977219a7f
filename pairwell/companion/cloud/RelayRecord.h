#pragma once

// What the relay stores: records of named, typed fields and file assets, as
// the companion transport reads and writes them through a RelayDatabase.

#include "pairwell/companion/core/CompanionDate.h"
#include "pairwell/json/Base64.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pairwell {

// A file on disk; removed when the last holder lets go of it, unless the
// caller owns it (an asset handed in for a save is the caller's to remove).
class RelayFile
{
public:
    RelayFile(std::filesystem::path path, bool removeWhenDone) : m_path(std::move(path)), m_remove(removeWhenDone) {}
    RelayFile(const RelayFile &) = delete;
    RelayFile &operator=(const RelayFile &) = delete;
    ~RelayFile();

    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
    bool m_remove;
};

// Opens a file for writing as the user's alone (mode 0600 whatever the umask
// or the mode it had), never through a symbolic link: the relay's plaintext
// passes through such files. Gives the descriptor; throws
// std::filesystem::filesystem_error.
int openPrivateFile(const std::filesystem::path &path);
// Writes `bytes` whole to a private file at `path`, or leaves no file there
// and throws std::filesystem::filesystem_error.
void writePrivateFile(const std::filesystem::path &path, std::string_view bytes);

// An asset field. A fetched asset larger than the limit the caller named is
// not downloaded: it has no file, only its size.
struct RelayAsset
{
    std::shared_ptr<const RelayFile> file;
    std::int64_t size = 0;

    // An asset from a file the caller keeps and removes itself.
    static RelayAsset borrowing(const std::filesystem::path &path);
    friend bool operator==(const RelayAsset &a, const RelayAsset &b) { return a.file == b.file && a.size == b.size; }
};

using RelayValue = std::variant<std::string, std::int64_t, CompanionDate, json::Bytes, RelayAsset>;

// What a backend keeps of a stored record beyond the fields it exposed, so a
// save can carry the rest unchanged.
class RelayBacking
{
public:
    virtual ~RelayBacking() = default;
};

// One record. A fetched record holds only the fields asked for; a save sends
// only the fields set or removed since, and the server keeps the others.
struct RelayRecord
{
    std::string type;
    std::string name;
    std::optional<std::string> changeTag; // none for a record never stored
    std::map<std::string, RelayValue, std::less<>> fields;
    std::set<std::string, std::less<>> changedKeys;
    std::shared_ptr<const RelayBacking> backing;
    // Opened with a key older than the one that seals now: written before
    // the last key rotation.
    bool olderKey = false;

    static RelayRecord make(std::string type, std::string name);

    const RelayValue *find(std::string_view key) const;
    template <class T> const T *get(std::string_view key) const
    {
        const RelayValue *v = find(key);
        return v ? std::get_if<T>(v) : nullptr;
    }
    void set(std::string key, RelayValue value);
    void remove(std::string key);
};

// One entry of a page: a record, or the failure the store gave for it.
struct RelayResult
{
    std::string name;
    std::optional<RelayRecord> record;
    int errorCode = 0; // a RelayError code when there is no record
};

struct RelayChangePage
{
    std::vector<RelayResult> modified;
    std::vector<std::string> deleted;
    std::string token;
    bool moreComing = false;
};

// Records of one type whose plain text fields equal the given values and
// whose date fields lie after or before the given dates, oldest `sortedBy`
// first when a sort field is named.
struct RelayQuery
{
    std::string recordType;
    std::vector<std::pair<std::string, std::string>> equal;
    std::optional<std::pair<std::string, CompanionDate>> after;
    std::optional<std::pair<std::string, CompanionDate>> before;
    std::string sortedBy;
    std::vector<std::string> keys;
    int limit = 128;
};

struct RelayQueryPage
{
    std::vector<RelayResult> results;
    std::optional<std::string> cursor; // none on the last page
};

// What the relay's account reports of itself.
enum class RelayAccountStatus { available, noAccount, restricted, temporarilyUnavailable };

} // namespace pairwell
