#pragma once

#include <optional>
#include <string_view>

// Reading and writing the head of an HTTP/1.1 message, for both ends: the HTTP client
// reads response heads, the loopback server reads request heads and writes response heads.
// These pieces hold only what the two agree on; what a request or a response may hold,
// limits, folding and repeated fields are each caller's rule, stated where it calls.
namespace veyo {

// Splits a head into lines: a line ends at a line feed, and a carriage return right before
// that line feed goes with it. What follows the last line feed is a last line as it
// stands (a carriage return at its end stays), so "a\r\n" gives "a" and then "", and ""
// gives one empty line. Lines are views into the head given.
class HeadLines {
  public:
    explicit HeadLines(std::string_view head) : rest_(head) {}

    // The next line, or none once the last line has been given.
    std::optional<std::string_view> next();

  private:
    std::string_view rest_;
    bool done_ = false;
};

// HTTP's optional white space, space and tab, taken off both ends.
std::string_view trim_http_space(std::string_view text);

struct HeaderField {
    // Everything before the first colon, exactly as sent: its case, and any white space
    // around it, are left for the caller to judge.
    std::string_view name;
    // Everything after that colon, with space and tab taken off both ends.
    std::string_view value;
};

// One header line (without its line end) as a field; a line without a colon is none. An
// empty name is a field with an empty name.
std::optional<HeaderField> split_header_field(std::string_view line);

// The standard reason phrase of a status code (RFC 9110 and the codes registered since),
// or none for a code that has none.
std::optional<std::string_view> http_reason_phrase(long status);

}  // namespace veyo
