#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace veyo::shell {

// A per-launch secret: 32 random bytes as 64 lower-case hex characters.
std::string make_launch_secret();

// One call from the page: the JSON text the page interface posts is
// {"secret": <text>, "id": <number>, "cmd": <text>, "args": <object>}. The id names the
// page's waiting promise, for an answer that comes after the message was let go.
struct BridgeCall {
    std::uint64_t id = 0;  // a positive integer that a page number holds exactly
    std::string command;
    std::string args_json;  // the args object re-written with its key order kept
};

// Decodes a posted message and checks its secret. Any message that is not well formed
// or lacks the right secret is refused with the ACL text (naming the command when one
// can be read), so a forged call learns nothing more than a refused one.
Result<BridgeCall> decode_bridge_message(std::string_view text, std::string_view secret);

// The object the page's listener receives: {"event", "id", "payload"} as JSON text, the
// payload taken as JSON text and never as script.
std::string event_record(std::string_view event, std::uint64_t id, std::string_view payload_json);

// Event subscriptions of the page: `listen` hands out event ids; the page's handler is
// the callback id it registered with transformCallback.
class Subscriptions {
  public:
    struct Listener {
        std::uint64_t id;
        std::uint64_t handler;
        std::string target;  // empty: events from any source
    };

    std::uint64_t listen(const std::string& event, const std::string& target,
                         std::uint64_t handler);
    bool unlisten(const std::string& event, std::uint64_t id);
    std::vector<Listener> listeners(const std::string& event) const;
    bool has_listener(const std::string& event, const std::string& target) const;
    void clear();

  private:
    mutable std::mutex mutex_;
    std::uint64_t next_ = 1;
    std::map<std::string, std::vector<Listener>> by_event_;
};

}  // namespace veyo::shell
