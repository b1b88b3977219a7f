#pragma once

namespace pairwell {

// One visitor of a variant made of a lambda per alternative:
// `std::visit(Overloaded{[](const A &) {…}, [](const B &) {…}}, value)`.
template <class... Handlers> struct Overloaded : Handlers...
{
    using Handlers::operator()...;
};
template <class... Handlers> Overloaded(Handlers...) -> Overloaded<Handlers...>;

} // namespace pairwell
