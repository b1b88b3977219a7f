#include "pairwell/companion/phone/PhoneRequest.h"

#include "pairwell/companion/phone/SingleCase.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <utility>

namespace pairwell {

namespace {

using Action = PhoneRequest::Action;

template <class T> struct IsOptional : std::false_type
{
};
template <class T> struct IsOptional<std::optional<T>> : std::true_type
{
};

template <std::size_t... I> constexpr std::array<std::string_view, sizeof...(I)> actionNames(std::index_sequence<I...>)
{
    return {std::variant_alternative_t<I, Action>::wireName...};
}

constexpr auto kActionNames = actionNames(std::make_index_sequence<std::variant_size_v<Action>>{});

template <class T> T decodeParameters(const json::Object &o)
{
    T action{};
    T::fields(action, [&](const char *key, auto &member) {
        using M = std::decay_t<decltype(member)>;
        if constexpr (IsOptional<M>::value)
            member = o.optional<typename M::value_type>(key);
        else
            member = o.required<M>(key);
    });
    return action;
}

template <std::size_t... I> Action decodeAction(std::size_t index, const json::Object &o, std::index_sequence<I...>)
{
    using Decoder = Action (*)(const json::Object &);
    static constexpr Decoder kDecoders[] = {[](const json::Object &params) -> Action {
        return decodeParameters<std::variant_alternative_t<I, Action>>(params);
    }...};
    return kDecoders[index](o);
}

} // namespace

std::string_view actionName(const PhoneRequest::Action &action)
{
    return kActionNames[action.index()];
}

PhoneRequest PhoneRequest::make(Uuid workspaceID, Action action, Timestamp createdAt)
{
    return PhoneRequest{
        .id = Uuid::generate(), .workspaceID = workspaceID, .createdAt = createdAt, .action = std::move(action)};
}

std::optional<std::string> PhoneRequest::taskID() const
{
    return std::visit(
        [](const auto &a) -> std::optional<std::string> {
            if constexpr (requires { a.taskID; })
                return a.taskID;
            else
                return std::nullopt;
        },
        action);
}

bool PhoneRequest::changesTask() const
{
    return std::visit([](const auto &a) { return std::decay_t<decltype(a)>::changesTask; }, action);
}

std::optional<std::string> PhoneRequest::revisionID() const
{
    if (!std::holds_alternative<Comment>(action))
        return std::nullopt;
    std::string text = id.text();
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

std::optional<std::string> PhoneRequest::withdrawnRevisionID() const
{
    if (const auto *withdrawal = std::get_if<WithdrawComment>(&action))
        return withdrawal->commentID;
    return std::nullopt;
}

std::string PhoneRequest::requestKey() const
{
    return "phone:" + id.text();
}

std::vector<PhoneRequest> PhoneRequest::applicationOrder(std::vector<PhoneRequest> requests)
{
    std::stable_partition(requests.begin(), requests.end(), [](const PhoneRequest &request) {
        return std::holds_alternative<WithdrawComment>(request.action);
    });
    return requests;
}

PhoneRequest::Action decode(const json::Value &v, const json::Path &p, json::Tag<PhoneRequest::Action>)
{
    const auto [index, parameters] = detail::singleCase(v, p, kActionNames);
    const json::Path parametersPath(p, kActionNames[index]);
    const json::Object o(*parameters, parametersPath);
    return decodeAction(index, o, std::make_index_sequence<std::variant_size_v<Action>>{});
}

json::Value encode(const PhoneRequest::Action &action)
{
    json::Value parameters = json::Value::object();
    std::visit(
        [&](const auto &a) {
            std::decay_t<decltype(a)>::fields(a, [&](const char *key, const auto &member) {
                using M = std::decay_t<decltype(member)>;
                if constexpr (IsOptional<M>::value) {
                    if (member)
                        parameters[key] = json::toValue(*member);
                } else {
                    parameters[key] = json::toValue(member);
                }
            });
        },
        action);
    json::Value out = json::Value::object();
    out[std::string(actionName(action))] = std::move(parameters);
    return out;
}

json::Value encode(const PhoneRequest &request)
{
    return json::encodeFields(request);
}

} // namespace pairwell
