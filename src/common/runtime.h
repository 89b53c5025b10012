#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace veyo {

// The asynchronous runtime: worker threads on one io_context for short tasks (async
// commands, the loopback server, custom-scheme requests) and a separate pool for
// blocking file work, so a slow disk never stalls the workers that serve media. Work
// that may wait on the store's lock or a lesson's slot has a lane of its own, so that a
// compaction or a clear stalls neither. Long network transfers get threads of their own,
// started here so that the exit can join them.
class Runtime {
  public:
    explicit Runtime(unsigned workers = 2, unsigned blocking_threads = 4,
                     unsigned store_threads = 2);
    // Joins every thread. Dropping the last reference from inside one of the runtime's own
    // tasks or threads cannot join; the threads are then left to finish on their own.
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

    // Runs fn on the lane for work that waits on the store or a lesson's slot.
    template <class F>
    void spawn_store(F&& fn) {
        asio::post(impl_->store, std::forward<F>(fn));
    }

    // Runs fn on a thread of its own, joined by shutdown() and stop(). False (fn dropped
    // unrun) once either has begun.
    bool spawn_thread(std::function<void()> fn);

    // Stops taking new work once the queued tasks have run, and joins every thread.
    // Idempotent; the destructor calls it. A no-op when called from the runtime's own
    // threads, which cannot join themselves.
    void shutdown();

    // The exit: the workers drop what has not started (connections waiting on a peer),
    // what already runs on any thread finishes, queued file and store tasks still run,
    // and every thread is joined, the own threads included. Ask long transfers to stop
    // first. Like shutdown(), idempotent and a no-op from the runtime's own threads.
    void stop();

    // True on one of the runtime's threads, whichever kind.
    bool running_in_this_thread() const;

  private:
    struct OwnThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    struct Impl {
        asio::io_context io;
        asio::executor_work_guard<asio::io_context::executor_type> work{asio::make_work_guard(io)};
        asio::thread_pool blocking;
        asio::thread_pool store;
        std::vector<std::thread> workers;
        std::mutex own_mutex;
        std::list<OwnThread> own;
        bool closed = false;  // under own_mutex
        Impl(unsigned blocking_threads, unsigned store_threads)
            : blocking(blocking_threads), store(store_threads) {}
    };
    void join_all(bool stop_io);

    std::unique_ptr<Impl> impl_;
    std::once_flag shut_;
};

}  // namespace veyo
