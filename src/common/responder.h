#pragma once

// The answer channel of one page call, shared by the shell's own commands and the
// application's command table.

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace veyo {

// Replies keep their key order exactly as written.
using Reply = nlohmann::ordered_json;

// Answers one call exactly once; later answers are dropped. Copyable, and callable from
// any thread: whoever makes it marshals the answer to where it must go.
class Responder {
  public:
    using Fn = std::function<void(Reply)>;
    Responder(Fn resolve, Fn reject);

    void resolve(Reply value) const;
    // The page receives the value as it is: usually a string (a refusal text).
    void reject(Reply value) const;
    void reject_text(std::string text) const { reject(Reply(std::move(text))); }
    bool answered() const;

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace veyo
