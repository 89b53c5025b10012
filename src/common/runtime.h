#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace veyo {

// The asynchronous runtime: worker threads on one io_context for short tasks (async
// commands, the loopback server, custom-scheme requests) and a separate pool for
// blocking file work, so a slow disk never stalls the workers that serve media.
// Long network transfers get threads of their own, not either of these.
class Runtime {
  public:
    explicit Runtime(unsigned workers = 2, unsigned blocking_threads = 4);
    // Joins every thread. Dropping the last reference from inside one of the runtime's own
    // tasks cannot join; the threads are then left to finish on their own.
    ~Runtime();

    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::io_context& io() { return impl_->io; }
    asio::thread_pool& blocking() { return impl_->blocking; }

    // Runs fn as a detached task on a worker.
    template <class F>
    void spawn(F&& fn) {
        asio::post(impl_->io, std::forward<F>(fn));
    }

    // Runs fn on the blocking pool.
    template <class F>
    void spawn_blocking(F&& fn) {
        asio::post(impl_->blocking, std::forward<F>(fn));
    }

    // Stops taking new work once the queued tasks have run, and joins every thread.
    // Idempotent; the destructor calls it. A no-op when called from the runtime's own
    // threads, which cannot join themselves.
    void shutdown();

    // True on one of the workers or the blocking pool's threads.
    bool running_in_this_thread() const;

  private:
    struct Impl {
        asio::io_context io;
        asio::executor_work_guard<asio::io_context::executor_type> work{asio::make_work_guard(io)};
        asio::thread_pool blocking;
        std::vector<std::thread> workers;
        explicit Impl(unsigned blocking_threads) : blocking(blocking_threads) {}
    };
    std::unique_ptr<Impl> impl_;
    std::once_flag shut_;
};

}  // namespace veyo
