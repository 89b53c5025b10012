#pragma once

#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "common/result.h"

namespace veyo {

// A value behind a mutex that turns poisoned when a holder throws while holding it:
// every later access then fails with "<what> lock poisoned". An error returned as a
// Result is an ordinary outcome and does not poison.
template <class T>
class Locked {
  public:
    template <class... Args>
    explicit Locked(std::string what, Args&&... args)
        : what_(std::move(what)), value_(std::forward<Args>(args)...) {}

    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    // Runs fn(T&) under the lock. fn may return void, a plain value or a Result; the
    // answer is always a Result (never nested).
    template <class F>
    auto with(F&& fn) {
        using R = std::invoke_result_t<F, T&>;
        using Out = std::conditional_t<is_result_v<R>, R, Result<R>>;
        std::lock_guard<std::mutex> guard(mutex_);
        if (poisoned_) return Out(Error{what_ + " lock poisoned"});
        Guard poison_on_throw{poisoned_};
        if constexpr (std::is_void_v<R>) {
            fn(value_);
            poison_on_throw.armed = false;
            return Out();
        } else {
            Out out(fn(value_));
            poison_on_throw.armed = false;
            return out;
        }
    }

    // For operations the design lets run on a poisoned lock (clearing a cache): runs
    // fn only while the lock is sound and reports nothing either way.
    template <class F>
    void with_unless_poisoned(F&& fn) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (poisoned_) return;
        Guard poison_on_throw{poisoned_};
        fn(value_);
        poison_on_throw.armed = false;
    }

    bool poisoned() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return poisoned_;
    }

    const std::string& what() const { return what_; }

  private:
    struct Guard {
        bool& poisoned;
        bool armed = true;
        ~Guard() {
            if (armed) poisoned = true;
        }
    };

    std::string what_;
    mutable std::mutex mutex_;
    bool poisoned_ = false;
    T value_;
};

}  // namespace veyo
