#pragma once

// For the strict record reader (common/json_record.h): a JSON document flattened into
// tokens, so that the reader can pull values in document order and report the first fault
// with its position.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace veyo::json_record {

enum class TokenKind : std::uint8_t {
    BeginObject,
    EndObject,
    BeginArray,
    EndArray,
    Key,
    Null,
    Boolean,
    NegativeInteger,
    UnsignedInteger,
    Float,  // also an integer too large for 64 bits; `text` holds the number as written
    String,
    Fault,  // the document is malformed here; `text` holds the whole error text
    End,    // the document ended well
};

struct Token {
    TokenKind kind = TokenKind::End;
    bool boolean = false;
    std::int64_t negative = 0;
    std::uint64_t unsigned_value = 0;
    std::string text;
    std::size_t offset = 0;  // bytes of the input read when the token was complete
};

struct TokenStream {
    std::vector<Token> tokens;  // always ends with End or Fault
    std::string_view source;    // the text, for positions; empty for a parsed value
    bool has_positions = false;
};

// Strict tokenizer of one JSON text: refuses nesting deeper than `max_depth`, a byte-order mark,
// comments and anything after the document. A fault becomes the last token.
TokenStream tokenize_json_text(std::string_view text, std::size_t max_depth);

// Flattens an already parsed value (no positions, no depth limit).
TokenStream tokenize_json_value(const nlohmann::json& value);
TokenStream tokenize_json_value(const nlohmann::ordered_json& value);

// Reads tokens in order; errors carry the position of the token they point at.
class Cursor {
  public:
    explicit Cursor(const TokenStream& stream) : stream_(stream) {}

    const Token& peek() const { return stream_.tokens[index_]; }
    const Token& take() {
        const Token& t = stream_.tokens[index_];
        if (t.kind != TokenKind::End && t.kind != TokenKind::Fault) ++index_;
        return t;
    }
    Error fail(std::string message, const Token& at) const;

  private:
    const TokenStream& stream_;
    std::size_t index_ = 0;
};

// " at line L column C" for a byte offset of the text (column of the last byte read, from 1).
std::string describe_position(std::string_view source, std::size_t offset);

// How a token shows up in "invalid type: {}, expected {}".
std::string describe_unexpected(const Token& token);

// Skips one whole value (any JSON value, nested to any depth).
Result<void> skip_value(Cursor& cursor);

}  // namespace veyo::json_record
