#pragma once

// A table's columns described once: each column's name and where the row's
// record keeps its value. The description drives the select list, the
// insert, the update, the row reader and the backup's shape of the table, so
// a column can neither be read into another's member nor be missing from one
// statement and not from the others.
//
// A row type R takes part by declaring, in its own namespace,
//     constexpr auto columnsOf(sql::Tag<R>)
//     {
//         return sql::Table{"tasks", std::tuple{sql::column("id", &R::id), ...}};
//     }
// The first column is the key an update and `loadById` find their row by; a
// table whose key spans more columns names one row in statements of its own.
// The statements' texts are made at compile time; a misspelt name fails the
// first statement that uses it, and the schema test holds every list to its
// table.

#include "pairwell/json/Json.h"
#include "workspace-service/Schema.h"
#include "workspace-service/Sqlite.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillmere::workspace::sql {

template <class R> struct Tag
{
};

template <class R>
concept Described = requires
{
    columnsOf(Tag<R>{});
};

// Reading one stored value into its member. An enumeration's text outside its
// table (a restored backup may hold any text) leaves the record's default.

inline void readValue(const Statement &q, int i, std::string &out)
{
    out.assign(q.view(i));
}

inline void readValue(const Statement &q, int i, std::optional<std::string> &out)
{
    if (q.isNull(i))
        out.reset();
    else
        out.emplace(q.view(i));
}

inline void readValue(const Statement &q, int i, std::int64_t &out)
{
    out = q.integer(i);
}

inline void readValue(const Statement &q, int i, std::optional<std::int64_t> &out)
{
    out = q.optInteger(i);
}

inline void readValue(const Statement &q, int i, bool &out)
{
    out = q.integer(i) != 0;
}

inline void readValue(const Statement &q, int i, std::optional<bool> &out)
{
    out = q.optBoolean(i);
}

inline void readValue(const Statement &q, int i, std::optional<double> &out)
{
    out = q.optReal(i);
}

template <pairwell::json::TextEnum E> void readValue(const Statement &q, int i, E &out)
{
    if (const auto value = pairwell::json::valueOf<E>(q.view(i)))
        out = *value;
}

template <pairwell::json::TextEnum E> void readValue(const Statement &q, int i, std::optional<E> &out)
{
    out = q.isNull(i) ? std::nullopt : pairwell::json::valueOf<E>(q.view(i));
}

// Where a column's value lives in the row's record.

template <class R, class M> struct Member
{
    M R::*member;

    using Value = M;
    const M &get(const auto &row) const { return row.*member; }
    void read(const Statement &q, int i, auto &row) const { readValue(q, i, row.*member); }
};

template <class R, class O, class M> struct Nested
{
    O R::*outer;
    M O::*member;

    using Value = M;
    const M &get(const auto &row) const { return (row.*outer).*member; }
    void read(const Statement &q, int i, auto &row) const { readValue(q, i, (row.*outer).*member); }
};

// A value the record holds in another shape than the column does.
template <class R, class V, class Get, class Set> struct Converted
{
    Get toColumn;
    Set fromColumn;

    using Value = V;
    V get(const R &row) const { return toColumn(row); }
    void read(const Statement &q, int i, R &row) const
    {
        V value{};
        readValue(q, i, value);
        fromColumn(row, std::move(value));
    }
};

// Bytes the record keeps in a string and the table as a blob.
template <class R> struct Bytes
{
    std::string R::*member;

    using Value = Blob;
    Blob get(const auto &row) const { return Blob{row.*member}; }
    void read(const Statement &q, int i, auto &row) const { row.*member = q.blob(i); }
};

template <class Access> struct Column
{
    std::string_view name;
    Access access;
};

template <class R, class M> constexpr auto column(std::string_view name, M R::*member)
{
    return Column<Member<R, M>>{name, {member}};
}

template <class R, class O, class M> constexpr auto column(std::string_view name, O R::*outer, M O::*member)
{
    return Column<Nested<R, O, M>>{name, {outer, member}};
}

template <class R> constexpr auto blobColumn(std::string_view name, std::string R::*member)
{
    return Column<Bytes<R>>{name, {member}};
}

// `get` gives the column's value of a row; `set` puts a read value back.
template <class R, class Get, class Set>
requires std::is_invocable_v<Get, const R &>
constexpr auto converted(std::string_view name, Get get, Set set)
{
    using V = std::remove_cvref_t<std::invoke_result_t<Get, const R &>>;
    return Column<Converted<R, V, Get, Set>>{name, {get, set}};
}

template <class... Columns> struct Table
{
    std::string_view name;
    std::tuple<Columns...> columns;
};

template <class... Columns> Table(std::string_view, std::tuple<Columns...>) -> Table<Columns...>;

template <Described R> inline constexpr auto kTable = columnsOf(Tag<R>{});

// `Part`'s table with more columns after its own: the whole row of a table
// whose lists read `Part` and leave out what is large.
template <Described Part, class... More> constexpr auto extended(Column<More>... more)
{
    return Table{kTable<Part>.name, std::tuple_cat(kTable<Part>.columns, std::tuple{more...})};
}

template <Described R> constexpr std::size_t columnCount()
{
    return std::tuple_size_v<decltype(kTable<R>.columns)>;
}

template <Described R> constexpr std::array<std::string_view, columnCount<R>()> columnNames()
{
    return std::apply([](const auto &...c) { return std::array<std::string_view, sizeof...(c)>{c.name...}; },
                      kTable<R>.columns);
}

namespace detail {

template <class T> struct Optional : std::false_type
{
    using Inner = T;
};
template <class T> struct Optional<std::optional<T>> : std::true_type
{
    using Inner = T;
};

template <class T> constexpr ColumnKind kindOf()
{
    using V = typename Optional<T>::Inner;
    if constexpr (std::is_same_v<V, std::int64_t> || std::is_same_v<V, bool>)
        return ColumnKind::integer;
    else if constexpr (std::is_same_v<V, double>)
        return ColumnKind::real;
    else if constexpr (std::is_same_v<V, Blob>)
        return ColumnKind::blob;
    else
        return ColumnKind::text; // texts and enumerations stored as their texts
}

// A string literal as a template argument: the tail of a statement.
template <std::size_t N> struct Literal
{
    char chars[N]{};
    constexpr Literal(const char (&text)[N]) { std::copy_n(text, N, chars); }
    constexpr std::string_view view() const { return {chars, N - 1}; }
};

enum class Kind { select, selectByKey, insert, update, upsert };

// How a list of columns is written: "a", "?1", "a = ?1" or "a = excluded.a".
enum class Item { name, parameter, assignment, excluded };

// Writes a statement's text, or only counts its length when `at` is null.
struct Writer
{
    char *at = nullptr;
    std::size_t size = 0;

    template <class... Texts> constexpr void add(const Texts &...texts) { (addOne(std::string_view(texts)), ...); }

    // The columns from `from` on, each as `item` says, with commas between.
    template <std::size_t N>
    constexpr void list(const std::array<std::string_view, N> &names, std::size_t from, Item item)
    {
        for (std::size_t i = from; i < N; ++i) {
            if (i > from)
                add(", ");
            if (item != Item::parameter)
                add(names[i]);
            if (item == Item::assignment)
                add(" = ");
            if (item == Item::parameter || item == Item::assignment)
                parameter(i + 1);
            if (item == Item::excluded)
                add(" = excluded.", names[i]);
        }
    }

private:
    constexpr void addOne(std::string_view text)
    {
        for (const char c : text) {
            if (at)
                at[size] = c;
            ++size;
        }
    }
    constexpr void parameter(std::size_t number)
    {
        char digits[20]{};
        std::size_t n = 0;
        do {
            digits[n++] = char('0' + number % 10);
            number /= 10;
        } while (number);
        add("?");
        while (n)
            add(std::string_view(&digits[--n], 1));
    }
};

template <Described R> constexpr void write(Writer &w, Kind kind, std::string_view tail)
{
    constexpr auto names = columnNames<R>();
    constexpr std::string_view table = kTable<R>.name;
    if (kind == Kind::select || kind == Kind::selectByKey) {
        w.add("SELECT ");
        w.list(names, 0, Item::name);
        w.add(" FROM ", table);
        if (kind == Kind::selectByKey)
            w.add(" WHERE ", names[0], " = ?1");
    } else if (kind == Kind::update) {
        w.add("UPDATE ", table, " SET ");
        w.list(names, 1, Item::assignment);
        w.add(" WHERE ", names[0], " = ?1");
    } else {
        w.add("INSERT INTO ", table, " (");
        w.list(names, 0, Item::name);
        w.add(") VALUES (");
        w.list(names, 0, Item::parameter);
        w.add(")");
        if (kind == Kind::upsert) {
            w.add(" ON CONFLICT (", names[0], ") DO UPDATE SET ");
            w.list(names, 1, Item::excluded);
        }
    }
    if (!tail.empty())
        w.add(" ", tail);
}

template <Described R, Kind K, Literal Tail> constexpr auto makeText()
{
    constexpr std::size_t size = [] {
        Writer counter;
        write<R>(counter, K, Tail.view());
        return counter.size;
    }();
    std::array<char, size + 1> text{};
    Writer writer{text.data()};
    write<R>(writer, K, Tail.view());
    return text;
}

// One address per statement: the connection keeps its prepared statements by
// the address of their text.
template <Described R, Kind K, Literal Tail> inline constexpr auto kText = makeText<R, K, Tail>();

template <Described R> Statement &bindRow(Statement &q, const R &row)
{
    std::apply([&](const auto &...c) { q.bind(c.access.get(row)...); }, kTable<R>.columns);
    return q;
}

} // namespace detail

// The table's columns with their kinds, as a backup carries them.
template <Described R> constexpr std::array<workspace::Column, columnCount<R>()> shapeOf()
{
    return std::apply(
        [](const auto &...c) {
            return std::array<workspace::Column, sizeof...(c)>{
                workspace::Column{c.name, detail::kindOf<typename decltype(c.access)::Value>()}...};
        },
        kTable<R>.columns);
}

template <Described R> constexpr std::string_view tableName()
{
    return kTable<R>.name;
}

// "SELECT <every column> FROM <table> <tail>", prepared; read its rows with read<R>.
template <Described R, detail::Literal Tail = ""> Statement &select(Database &db)
{
    return db.query(detail::kText<R, detail::Kind::select, Tail>.data());
}

template <Described R> R read(const Statement &q)
{
    R row{};
    std::apply(
        [&](const auto &...c) {
            int i = 0;
            (c.access.read(q, i++, row), ...);
        },
        kTable<R>.columns);
    return row;
}

namespace detail {

// The row the statement's next step finds; none when it finds none.
template <Described R> std::optional<R> nextRow(Statement &q)
{
    if (!q.step())
        return std::nullopt;
    R row = read<R>(q);
    q.run();
    return row;
}

} // namespace detail

// Every row "SELECT … <tail>" finds, with `args` bound to ?1, ?2, …
template <Described R, detail::Literal Tail, class... Args> std::vector<R> loadAll(Database &db, const Args &...args)
{
    std::vector<R> rows;
    auto &q = select<R, Tail>(db);
    q.bind(args...);
    while (q.step())
        rows.push_back(read<R>(q));
    return rows;
}

// The first row "SELECT … <tail>" finds, with `args` bound to ?1, ?2, …;
// none when it finds none.
template <Described R, detail::Literal Tail, class... Args>
std::optional<R> loadFirst(Database &db, const Args &...args)
{
    auto &q = select<R, Tail>(db);
    q.bind(args...);
    return detail::nextRow<R>(q);
}

// The row whose key (its first column) is `key`; none when there is none.
template <Described R, class Key> std::optional<R> loadById(Database &db, const Key &key)
{
    auto &q = db.query(detail::kText<R, detail::Kind::selectByKey, "">.data());
    q.bind(key);
    return detail::nextRow<R>(q);
}

// "INSERT INTO <table> (<every column>) VALUES (…) <tail>": a tail such as
// "ON CONFLICT … DO UPDATE SET …" says what a row already there keeps.
template <Described R, detail::Literal Tail = ""> void insert(Database &db, const R &row)
{
    detail::bindRow(db.query(detail::kText<R, detail::Kind::insert, Tail>.data()), row).run();
}

// Writes every column of the row found by its key.
template <Described R> void update(Database &db, const R &row)
{
    detail::bindRow(db.query(detail::kText<R, detail::Kind::update, "">.data()), row).run();
}

// Inserts the row, or writes every column of the one its key finds.
template <Described R> void upsert(Database &db, const R &row)
{
    detail::bindRow(db.query(detail::kText<R, detail::Kind::upsert, "">.data()), row).run();
}

} // namespace quillmere::workspace::sql
