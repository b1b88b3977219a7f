#include "pairwell/json/Uuid.h"
#include "pairwell/text/HexDigit.h"

#include <random>

namespace pairwell {

std::optional<Uuid> Uuid::parse(std::string_view text)
{
    if (text.size() != 36)
        return std::nullopt;
    Uuid uuid;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int hi = pairwell::hexDigitValue(text[i]);
        const int lo = pairwell::hexDigitValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        uuid.bytes[byte++] = static_cast<std::uint8_t>(hi << 4 | lo);
        i += 2;
    }
    return uuid;
}

Uuid Uuid::generate()
{
    thread_local std::mt19937_64 engine{[] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }()};
    Uuid uuid;
    for (std::size_t i = 0; i < 16; i += 8) {
        const std::uint64_t r = engine();
        for (std::size_t j = 0; j < 8; ++j)
            uuid.bytes[i + j] = static_cast<std::uint8_t>(r >> (8 * j));
    }
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);
    return uuid;
}

std::string Uuid::text() const
{
    const std::span<const std::uint8_t> all(bytes);
    return upperHex(all.first(4)) + '-' + upperHex(all.subspan(4, 2)) + '-' + upperHex(all.subspan(6, 2)) + '-'
           + upperHex(all.subspan(8, 2)) + '-' + upperHex(all.subspan(10));
}

std::string newUuidText()
{
    return Uuid::generate().text();
}

Uuid decode(const json::Value &v, const json::Path &p, json::Tag<Uuid>)
{
    const std::string text = json::decodeAs<std::string>(v, p);
    const auto uuid = Uuid::parse(text);
    if (!uuid)
        json::fail(json::DecodeError::Kind::WrongType, p, "not a UUID");
    return *uuid;
}

json::Value encode(const Uuid &uuid)
{
    return uuid.text();
}

} // namespace pairwell
