#pragma once

// A record written as writeRecord writes it, with one member's value given
// as text from elsewhere: text kept from an earlier writing goes in as it is,
// without building the member's values, and the keys are written once.

#include "pairwell/json/Fields.h"

#include <string>
#include <string_view>
#include <utility>

namespace pairwell::json {

// `writeValue(out)` writes the value of the member keyed `key` (always
// present, even for an optional member); the other members are written as
// writeRecord writes them, in the same order.
template <Described R, class WriteValue>
void writeRecordWith(std::string &out, const R &record, WriteOptions options, std::string_view key,
                     const WriteValue &writeValue)
{
    static constexpr auto fields = fieldsOf(Tag<R>{});
    static constexpr auto order = detail::keyOrder(fields);
    static_assert(detail::plainKeys(fields), "a record's keys are plain ASCII");
    out += '{';
    bool first = true;
    const auto writeOne = [&](const auto &f) {
        const auto &member = record.*f.member;
        const auto writeKey = [&] {
            out += first ? "\"" : ",\"";
            first = false;
            out += f.key;
            out += "\":";
        };
        if (std::string_view(f.key) == key) {
            writeKey();
            writeValue(out);
        } else if constexpr (OptionalMember<std::remove_cvref_t<decltype(member)>>::value) {
            if (member) {
                writeKey();
                writeText(out, *member, options);
            }
        } else {
            writeKey();
            writeText(out, member, options);
        }
    };
    [&]<std::size_t... K>(std::index_sequence<K...>) {
        (writeOne(std::get<order[K]>(fields)), ...);
    }(std::make_index_sequence<order.size()>{});
    out += '}';
}

} // namespace pairwell::json
