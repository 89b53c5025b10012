/*
 * Flattens a JSON document into a token list that ends in End or Fault, and helps a reader walk
 * it. Text runs through the library's event parser: a counting iterator keeps a byte count up to
 * date, and the event handler reads that count to give tokens their offsets. Values that are
 * already parsed are walked with an explicit stack instead and get no offsets. On both routes a
 * fault ends the list. The byte count must be right before a fault is added, because the error
 * text takes its line and column from it.
 */
#include "common/json_tokens.h"

#include <iterator>

#include "common/json_text.h"
#include "common/utf8.h"

namespace veyo::json_record {
namespace {

// Hands bytes to the JSON parser and records how many it has taken, so that each event of the
// parser can be placed in the input.
class CountingIterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator() = default;
    CountingIterator(const char* p, const char* base, std::size_t* consumed)
        : p_(p), base_(base), consumed_(consumed) {}

    reference operator*() const { return *p_; }
    CountingIterator& operator++() {
        ++p_;
        // Stores the distance from the base instead of adding one, so copies of the iterator that
        // share the counter cannot count a byte twice.
        if (consumed_ != nullptr) *consumed_ = static_cast<std::size_t>(p_ - base_);
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator old = *this;
        ++*this;
        return old;
    }
    bool operator==(const CountingIterator& other) const { return p_ == other.p_; }
    bool operator!=(const CountingIterator& other) const { return p_ != other.p_; }

  private:
    const char* p_ = nullptr;
    const char* base_ = nullptr;
    std::size_t* consumed_ = nullptr;
};

// The parser quotes the whole token it was reading, which can be a long text: keep its start.
void shorten_last_read(std::string& description) {
    constexpr std::string_view kMarker = "last read: '";
    constexpr std::size_t kShown = 64;
    std::size_t start = description.find(kMarker);
    if (start == std::string::npos) return;
    start += kMarker.size();
    // Searches from the back because the quoted token may itself contain this text. If the message
    // has no "expected" part, the last quote closes the token.
    std::size_t end = description.rfind("'; expected");
    if (end == std::string::npos || end < start) end = description.rfind('\'');
    if (end == std::string::npos || end <= start || end - start <= kShown) return;
    std::size_t cut = start + kShown;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) so that no character is split. If a
    // three-byte character starts at byte 63 of the token, the cut moves from 64 to 63.
    while (cut > start && (static_cast<unsigned char>(description[cut]) & 0xC0) == 0x80)
        --cut;
    description.replace(cut, end - cut, "...");
}

bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Turns parser events into tokens. A callback that returns false stops the parser, so a Fault
// stays the last token.
class TokenSax : public nlohmann::json_sax<nlohmann::json> {
  public:
    TokenSax(std::string_view source, const std::size_t* consumed, std::size_t max_depth,
             std::vector<Token>& out)
        : source_(source), consumed_(consumed), max_depth_(max_depth), out_(out) {}

    bool null() override { return push(TokenKind::Null); }
    bool boolean(bool value) override {
        Token& t = emplace(TokenKind::Boolean);
        t.boolean = value;
        return true;
    }
    bool number_integer(number_integer_t value) override {
        Token& t = emplace(TokenKind::NegativeInteger, number_end());
        t.negative = value;
        // The parser reports "-0" here with value 0. Moving it to UnsignedInteger keeps
        // NegativeInteger for values below zero.
        if (value >= 0) {  // "-0"
            t.kind = TokenKind::UnsignedInteger;
            t.unsigned_value = static_cast<std::uint64_t>(value);
        }
        return true;
    }
    bool number_unsigned(number_unsigned_t value) override {
        Token& t = emplace(TokenKind::UnsignedInteger, number_end());
        t.unsigned_value = value;
        return true;
    }
    // Keeps the spelling instead of the rounded double. 18446744073709551616, one more than 64
    // bits can hold, arrives here and keeps all its digits.
    bool number_float(number_float_t, const string_t& raw) override {
        Token& t = emplace(TokenKind::Float, number_end());
        t.text = raw;
        return true;
    }
    bool string(string_t& value) override {
        Token& t = emplace(TokenKind::String);
        t.text = std::move(value);
        return true;
    }
    bool binary(binary_t&) override { return fault("unexpected binary value"); }
    bool start_object(std::size_t) override { return open(TokenKind::BeginObject, 'o'); }
    bool key(string_t& value) override {
        Token& t = emplace(TokenKind::Key);
        t.text = std::move(value);
        return true;
    }
    bool end_object() override { return close(TokenKind::EndObject); }
    bool start_array(std::size_t) override { return open(TokenKind::BeginArray, 'a'); }
    bool end_array() override { return close(TokenKind::EndArray); }

    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        const std::string what = ex.what();
        if (what.find("missing closing quote") != std::string::npos) {
            return fault("EOF while parsing a string");
        }
        // Must come before the "expected end of input" test below: "unexpected end of input"
        // contains those words, so a cut-off document would be reported as trailing characters.
        if (what.find("unexpected end of input") != std::string::npos) {
            if (open_.empty()) return fault("EOF while parsing a value");
            // The innermost open container names the error: `[{"a":1` ends inside an object,
            // `{"a":[1` inside a list.
            return fault(open_.back() == 'o' ? "EOF while parsing an object"
                                             : "EOF while parsing a list");
        }
        if (what.find("expected end of input") != std::string::npos) {
            return fault("trailing characters");
        }
        if (what.find("ill-formed UTF-8") != std::string::npos) {
            return fault("invalid UTF-8 in string");
        }
        // Keep the parser's own description, without its prefix and its position.
        std::string description = what;
        if (description.rfind("[json.exception.", 0) == 0) {
            const std::size_t bracket = description.find("] ");
            if (bracket != std::string::npos) description.erase(0, bracket + 2);
        }
        if (description.rfind("parse error", 0) == 0) {
            const std::size_t column = description.find("column ");
            const std::size_t colon =
                column == std::string::npos ? column : description.find(": ", column);
            if (colon != std::string::npos) description.erase(0, colon + 2);
        }
        shorten_last_read(description);
        return fault(description);
    }

    bool fault_at_start(std::string message) { return fault(std::move(message)); }

  private:
    // The reference points into the token vector, so it is valid only until the next token is
    // added.
    Token& emplace(TokenKind kind, std::size_t offset) {
        Token& t = out_.emplace_back();
        t.kind = kind;
        t.offset = offset;
        return t;
    }
    // At the time of an event the count stands just after the token, for instance past the closing
    // quote of a string. Numbers are the exception and use number_end().
    Token& emplace(TokenKind kind) { return emplace(kind, *consumed_); }
    bool push(TokenKind kind) {
        emplace(kind);
        return true;
    }
    bool open(TokenKind kind, char tag) {
        // Checked before the push, so exactly max_depth_ levels are allowed: with a limit of 2,
        // the third bracket of "[[[" faults. A limit of 0 still lets a lone scalar through.
        if (open_.size() >= max_depth_) return fault("recursion limit exceeded");
        open_.push_back(tag);
        return push(kind);
    }
    bool close(TokenKind kind) {
        if (!open_.empty()) open_.pop_back();
        return push(kind);
    }
    // The parser reads one byte past a number unless the input ends there.
    std::size_t number_end() const {
        std::size_t end = *consumed_;
        if (end > 0 && end <= source_.size() && !is_number_char(source_[end - 1])) --end;
        return end;
    }
    bool fault(std::string message) {
        Token& t = emplace(TokenKind::Fault);
        // The parser may quote raw input bytes; the text must stay valid UTF-8.
        t.text = decode_utf8_lossy(message) + describe_position(source_, t.offset);
        return false;
    }

    std::string_view source_;
    // Points at the caller's counter, which must outlive this object.
    const std::size_t* consumed_;
    std::size_t max_depth_;
    std::vector<Token>& out_;
    // One letter for each open container, 'o' or 'a', innermost last; its length is the current
    // depth.
    std::string open_;
};

// Walks the value depth first without recursion, so deep nesting uses heap memory and not the call
// stack. {"a":[1]} gives BeginObject, Key, BeginArray, UnsignedInteger, EndArray, EndObject, End.
// The frames point into root, which must stay unchanged during the walk.
template <class Json>
void flatten(const Json& root, std::vector<Token>& out) {
    struct Frame {
        const Json* value;
        typename Json::const_iterator next;
    };
    std::vector<Frame> stack;
    auto emit = [&](const Json& v) {
        Token& t = out.emplace_back();
        switch (v.type()) {
            case nlohmann::json::value_t::null:
                t.kind = TokenKind::Null;
                break;
            case nlohmann::json::value_t::boolean:
                t.kind = TokenKind::Boolean;
                t.boolean = v.template get<bool>();
                break;
            // A value built from a signed C++ integer has this type even when it is not negative.
            // Such a 5 becomes UnsignedInteger, the same token as a 5 read from text.
            case nlohmann::json::value_t::number_integer: {
                const auto n = v.template get<std::int64_t>();
                if (n < 0) {
                    t.kind = TokenKind::NegativeInteger;
                    t.negative = n;
                } else {
                    t.kind = TokenKind::UnsignedInteger;
                    t.unsigned_value = static_cast<std::uint64_t>(n);
                }
                break;
            }
            case nlohmann::json::value_t::number_unsigned:
                t.kind = TokenKind::UnsignedInteger;
                t.unsigned_value = v.template get<std::uint64_t>();
                break;
            case nlohmann::json::value_t::number_float:
                t.kind = TokenKind::Float;
                // The original spelling is gone once a value is parsed, so this is the library's
                // own: 1.10 comes out as 1.1.
                t.text = v.dump();
                break;
            case nlohmann::json::value_t::string:
                t.kind = TokenKind::String;
                t.text = v.template get_ref<const std::string&>();
                break;
            case nlohmann::json::value_t::object:
                t.kind = TokenKind::BeginObject;
                stack.push_back(Frame{&v, v.cbegin()});
                break;
            case nlohmann::json::value_t::array:
                t.kind = TokenKind::BeginArray;
                stack.push_back(Frame{&v, v.cbegin()});
                break;
            default:
                t.kind = TokenKind::Fault;
                t.text = "unexpected binary value";
                break;
        }
    };
    emit(root);
    while (!stack.empty() && out.back().kind != TokenKind::Fault) {
        Frame& frame = stack.back();
        const Json& container = *frame.value;
        // An empty container gets here on its first turn, so its end token directly follows its
        // begin token.
        if (frame.next == container.cend()) {
            out.emplace_back().kind =
                container.is_object() ? TokenKind::EndObject : TokenKind::EndArray;
            stack.pop_back();
            continue;
        }
        // Advances before emit() runs, because a nested container pushes a frame and may move this
        // one in memory.
        auto it = frame.next++;
        if (container.is_object()) {
            Token& key = out.emplace_back();
            key.kind = TokenKind::Key;
            key.text = it.key();
        }
        emit(*it);  // may grow the stack: `frame` is not used after this
    }
    if (out.back().kind != TokenKind::Fault) out.emplace_back().kind = TokenKind::End;
}

}  // namespace

std::string describe_position(std::string_view source, std::size_t offset) {
    if (offset > source.size()) offset = source.size();
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (source[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
}

TokenStream tokenize_json_text(std::string_view text, std::size_t max_depth) {
    TokenStream stream;
    // Only a view is kept: the text must live as long as the stream is used to place errors.
    stream.source = text;
    stream.has_positions = true;
    std::size_t consumed = 0;
    TokenSax sax(text, &consumed, max_depth, stream.tokens);
    // The parser would skip a byte-order mark silently; a document must start with its value.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
        consumed = 1;
        sax.fault_at_start("expected value");
        return stream;
    }
    CountingIterator first(text.data(), text.data(), &consumed);
    // Has no counter, so moving the end iterator could not disturb the count.
    CountingIterator last(text.data() + text.size(), text.data(), nullptr);
    const bool ok =
        nlohmann::json::sax_parse(first, last, &sax, nlohmann::json::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/false);
    // The parser takes a NUL byte for the end of the input. A raw NUL can stand in no string
    // (it would have failed as a control character), so one here lies after the document.
    if (const std::size_t nul = ok ? text.find('\0') : std::string_view::npos;
        nul != std::string_view::npos) {
        // Counts the NUL itself as read, so the column points at it: in "1" followed by NUL it is
        // column 2. The tokens of the document stay in front of the Fault.
        consumed = nul + 1;
        sax.fault_at_start("trailing characters");
    } else if (ok) {
        Token& end = stream.tokens.emplace_back();
        end.kind = TokenKind::End;
        end.offset = text.size();
    } else if (stream.tokens.empty() || stream.tokens.back().kind != TokenKind::Fault) {
        sax.fault_at_start("malformed JSON");
    }
    return stream;
}

// Object members come in the container's order: sorted by key here, in insertion order for the
// ordered_json overload.
TokenStream tokenize_json_value(const nlohmann::json& value) {
    TokenStream stream;
    flatten(value, stream.tokens);
    return stream;
}

TokenStream tokenize_json_value(const nlohmann::ordered_json& value) {
    TokenStream stream;
    flatten(value, stream.tokens);
    return stream;
}

// For tokens that are well formed but unwanted. A Fault from text already has the position in its
// own text and would get it twice.
Error Cursor::fail(std::string message, const Token& at) const {
    if (stream_.has_positions) message += describe_position(stream_.source, at.offset);
    return Err(std::move(message));
}

std::string describe_unexpected(const Token& token) {
    switch (token.kind) {
        case TokenKind::Null:
            return "null";
        case TokenKind::Boolean:
            return token.boolean ? "boolean `true`" : "boolean `false`";
        case TokenKind::NegativeInteger:
            return "integer `" + std::to_string(token.negative) + "`";
        case TokenKind::UnsignedInteger:
            return "integer `" + std::to_string(token.unsigned_value) + "`";
        case TokenKind::Float:
            return "floating point `" + token.text + "`";
        case TokenKind::String: {
            // Long texts (a base64 payload in the wrong place) are cut to keep the error short.
            constexpr std::size_t kShown = 64;
            if (token.text.size() <= kShown) return "string " + json_quote(token.text);
            std::size_t cut = kShown;
            // Here the text is longer than 64 bytes, so index 64 exists. The loop backs up to a
            // character boundary, as a split character would be quoted as U+FFFD.
            while (cut > 0 && (static_cast<unsigned char>(token.text[cut]) & 0xC0) == 0x80)
                --cut;
            return "string " + json_quote(std::string_view(token.text).substr(0, cut)) + "...";
        }
        case TokenKind::BeginObject:
            return "map";
        case TokenKind::BeginArray:
            return "sequence";
        default:
            return "unexpected token";
    }
}

// The cursor must stand at the start of a value; a closing token first would take the unsigned
// depth below zero. A scalar ends the loop after one token. For [1,[2]] the depth runs 1, 1, 2, 2,
// 1, 0.
Result<void> skip_value(Cursor& cursor) {
    std::size_t depth = 0;
    do {
        const Token& t = cursor.take();
        switch (t.kind) {
            // take() does not move past Fault or End, so both must return here or an open
            // container would loop forever.
            case TokenKind::Fault:
                return Err(t.text);
            case TokenKind::End:
                return Err("unexpected end of input");
            case TokenKind::BeginObject:
            case TokenKind::BeginArray:
                ++depth;
                break;
            case TokenKind::EndObject:
            case TokenKind::EndArray:
                --depth;
                break;
            default:
                break;
        }
    } while (depth > 0);
    return Ok();
}

}  // namespace veyo::json_record
