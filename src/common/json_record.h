#pragma once

// The one strict reader of JSON records, for the manifest and the page's command
// arguments alike. A record is read from its object form (keys exact, repeats refused,
// unknown keys skipped, required keys checked at the end) or its array form (values by
// position in field order, stopping early only after the last required field). Errors
// use one wording: "invalid type: {}, expected {}", "invalid value: {}, expected {}",
// "missing field `{}`", "duplicate field `{}`" and "invalid length {}, expected {}";
// readers of text add " at line L column C".
//
// A record type T is made readable by specialising RecordSpec<T> with its `name` and its
// `fields`, a std::array of Field<T> in declared order.

#include <array>
#include <bitset>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "common/json_tokens.h"
#include "common/result.h"

namespace veyo::json_record {

inline Error invalid_type(Cursor& c, const Token& t, std::string_view expected) {
    if (t.kind == TokenKind::Fault) return Err(t.text);
    return c.fail("invalid type: " + describe_unexpected(t) + ", expected " + std::string(expected),
                  t);
}

inline Result<void> read_text(Cursor& c, std::string& out) {
    const Token& t = c.take();
    if (t.kind != TokenKind::String) return invalid_type(c, t, "a string");
    out = t.text;
    return Ok();
}

inline Result<void> read_bool(Cursor& c, bool& out) {
    const Token& t = c.take();
    if (t.kind != TokenKind::Boolean) return invalid_type(c, t, "a boolean");
    out = t.boolean;
    return Ok();
}

// Only a number written without fraction or exponent, within [0, max].
template <class Unsigned>
Result<void> read_unsigned(Cursor& c, Unsigned& out, std::string_view name) {
    const Token& t = c.take();
    const std::uint64_t max = std::numeric_limits<Unsigned>::max();
    switch (t.kind) {
        case TokenKind::UnsignedInteger:
            if (t.unsigned_value <= max) {
                out = static_cast<Unsigned>(t.unsigned_value);
                return Ok();
            }
            return c.fail("invalid value: integer `" + std::to_string(t.unsigned_value) +
                              "`, expected " + std::string(name),
                          t);
        case TokenKind::NegativeInteger:
            return c.fail("invalid value: integer `" + std::to_string(t.negative) + "`, expected " +
                              std::string(name),
                          t);
        case TokenKind::Float:
            // An integer beyond 64 bits reaches us as a float; it is out of range, not a fraction.
            if (t.text.find_first_of(".eE") == std::string::npos) {
                return c.fail(
                    "invalid value: integer `" + t.text + "`, expected " + std::string(name), t);
            }
            return invalid_type(c, t, name);
        default:
            return invalid_type(c, t, name);
    }
}

inline Result<void> read_u32(Cursor& c, std::uint32_t& out) {
    return read_unsigned(c, out, "u32");
}
inline Result<void> read_u64(Cursor& c, std::uint64_t& out) {
    return read_unsigned(c, out, "u64");
}

// Null gives absent; anything else is read by the value's own rule.
template <class T, class Reader>
Result<void> read_optional(Cursor& c, std::optional<T>& out, Reader reader) {
    if (c.peek().kind == TokenKind::Null) {
        c.take();
        out.reset();
        return Ok();
    }
    T value{};
    VEYO_TRY(reader(c, value));
    out = std::move(value);
    return Ok();
}

template <class T, class Reader>
Result<void> read_list(Cursor& c, std::vector<T>& out, Reader reader) {
    const Token& open = c.take();
    if (open.kind != TokenKind::BeginArray) return invalid_type(c, open, "a sequence");
    out.clear();
    while (true) {
        const Token& t = c.peek();
        if (t.kind == TokenKind::Fault) return Err(t.text);
        if (t.kind == TokenKind::EndArray) {
            c.take();
            return Ok();
        }
        T value{};
        VEYO_TRY(reader(c, value));
        out.push_back(std::move(value));
    }
}

inline Result<void> read_opt_text(Cursor& c, std::optional<std::string>& out) {
    return read_optional(c, out, read_text);
}
inline Result<void> read_opt_u32(Cursor& c, std::optional<std::uint32_t>& out) {
    return read_optional(c, out, read_u32);
}

template <class T>
struct Field {
    const char* key;
    bool required;
    Result<void> (*read)(Cursor&, T&);
};

template <class T>
struct RecordSpec;

inline std::string elements(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " element" : " elements");
}

// One record in object or array form. Fields left out take the record's default member values.
template <class T>
Result<void> read_record(Cursor& c, T& rec) {
    const auto& fields = RecordSpec<T>::fields;
    constexpr std::size_t N = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
    const std::string expected = std::string("struct ") + RecordSpec<T>::name;
    rec = T{};

    const Token& open = c.take();
    if (open.kind == TokenKind::BeginObject) {
        std::bitset<N> seen;
        while (true) {
            const Token& t = c.take();
            if (t.kind == TokenKind::Fault) return Err(t.text);
            if (t.kind == TokenKind::EndObject) {
                for (std::size_t i = 0; i < N; ++i) {
                    if (fields[i].required && !seen[i]) {
                        return c.fail(std::string("missing field `") + fields[i].key + "`", t);
                    }
                }
                return Ok();
            }
            std::size_t i = 0;
            while (i < N && t.text != fields[i].key)
                ++i;
            if (i == N) {
                VEYO_TRY(skip_value(c));
                continue;
            }
            if (seen[i]) return c.fail(std::string("duplicate field `") + fields[i].key + "`", t);
            seen.set(i);
            VEYO_TRY(fields[i].read(c, rec));
        }
    }
    if (open.kind == TokenKind::BeginArray) {
        std::size_t min = 0;
        for (std::size_t i = 0; i < N; ++i) {
            if (fields[i].required) min = i + 1;
        }
        auto bounds = [&] {
            return min == N ? elements(N) : std::to_string(min) + " to " + elements(N);
        };
        std::size_t n = 0;
        while (true) {
            const Token& t = c.peek();
            if (t.kind == TokenKind::Fault) return Err(t.text);
            if (t.kind == TokenKind::EndArray) {
                c.take();
                if (n < min) {
                    return c.fail("invalid length " + std::to_string(n) + ", expected " + expected +
                                      " with " + bounds(),
                                  t);
                }
                return Ok();
            }
            if (n == N) {
                // Count the surplus so that the error tells the real length.
                while (c.peek().kind != TokenKind::EndArray) {
                    if (c.peek().kind == TokenKind::Fault) return Err(c.peek().text);
                    VEYO_TRY(skip_value(c));
                    ++n;
                }
                const Token& close = c.take();
                return c.fail("invalid length " + std::to_string(n) + ", expected " + expected +
                                  " with " + bounds(),
                              close);
            }
            VEYO_TRY(fields[n].read(c, rec));
            ++n;
        }
    }
    return invalid_type(c, open, expected);
}

template <class T>
Result<void> read_opt_record(Cursor& c, std::optional<T>& out) {
    return read_optional(c, out, read_record<T>);
}

template <class T>
Result<void> read_record_list(Cursor& c, std::vector<T>& out) {
    return read_list(c, out, read_record<T>);
}

template <class T>
Result<void> read_opt_record_list(Cursor& c, std::optional<std::vector<T>>& out) {
    return read_optional(c, out, read_record_list<T>);
}

// One whole document or value by `reader`, then nothing but white space.
template <class T, class Reader>
Result<T> read_whole(const TokenStream& stream, Reader reader) {
    Cursor c(stream);
    T value{};
    VEYO_TRY(reader(c, value));
    const Token& t = c.take();
    if (t.kind == TokenKind::Fault) return Err(t.text);
    return value;
}

template <class T>
Result<T> read_document(const TokenStream& stream) {
    return read_whole<T>(stream, read_record<T>);
}

}  // namespace veyo::json_record
