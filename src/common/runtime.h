#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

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
    ~Runtime();

    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::io_context& io() { return io_; }
    asio::thread_pool& blocking() { return blocking_; }

    // Runs fn as a detached task on a worker.
    template <class F>
    void spawn(F&& fn) {
        asio::post(io_, std::forward<F>(fn));
    }

    // Runs fn on the blocking pool.
    template <class F>
    void spawn_blocking(F&& fn) {
        asio::post(blocking_, std::forward<F>(fn));
    }

    // Stops taking work, lets running tasks finish and joins every thread. Idempotent;
    // the destructor calls it. Must not be called from one of the runtime's own threads.
    void shutdown();

  private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    asio::thread_pool blocking_;
    std::vector<std::thread> workers_;
    std::once_flag shut_;
};

}  // namespace veyo
