/*
 * Passes one answer to one of two callbacks; copies share the state, so an answer through one copy
 * counts for all.
 */
#include "common/responder.h"

#include <atomic>
#include <utility>

namespace veyo {

struct Responder::Shared {
    Fn resolve;
    Fn reject;
    std::atomic<bool> answered{false};
};

Responder::Responder(Fn resolve, Fn reject) : shared_(std::make_shared<Shared>()) {
    shared_->resolve = std::move(resolve);
    shared_->reject = std::move(reject);
}

void Responder::resolve(Reply value) const {
    // The atomic exchange lets one of several racing calls through, even between resolve and
    // reject.
    if (shared_->answered.exchange(true)) return;
    if (shared_->resolve) shared_->resolve(std::move(value));
}

void Responder::reject(Reply value) const {
    if (shared_->answered.exchange(true)) return;
    if (shared_->reject) shared_->reject(std::move(value));
}

bool Responder::answered() const {
    return shared_->answered.load();
}

}  // namespace veyo
