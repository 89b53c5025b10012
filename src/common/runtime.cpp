#include "common/runtime.h"

namespace veyo {

namespace {

// The runtime whose own thread this is, if any.
thread_local const void* own_thread_of = nullptr;

}  // namespace

Runtime::Runtime(unsigned workers, unsigned blocking_threads, unsigned store_threads)
    : impl_(std::make_unique<Impl>(blocking_threads == 0 ? 1 : blocking_threads,
                                   store_threads == 0 ? 1 : store_threads)) {
    if (workers == 0) workers = 1;
    impl_->workers.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) {
        impl_->workers.emplace_back([impl = impl_.get()] { impl->io.run(); });
    }
}

Runtime::~Runtime() {
    if (running_in_this_thread()) {
        // The task that dropped us is still on the stack of one of our threads: let the
        // threads run out on their own and keep their state alive for them.
        impl_->work.reset();
        for (auto& worker : impl_->workers)
            worker.detach();
        {
            std::lock_guard<std::mutex> lock(impl_->own_mutex);
            impl_->closed = true;
            for (auto& own : impl_->own)
                own.thread.detach();
        }
        (void)impl_.release();
        return;
    }
    shutdown();
}

bool Runtime::running_in_this_thread() const {
    return own_thread_of == impl_.get() || impl_->io.get_executor().running_in_this_thread() ||
           impl_->blocking.get_executor().running_in_this_thread() ||
           impl_->store.get_executor().running_in_this_thread();
}

bool Runtime::spawn_thread(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(impl_->own_mutex);
    if (impl_->closed) return false;
    // Threads that have ended are joined here, so the list does not grow.
    for (auto it = impl_->own.begin(); it != impl_->own.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = impl_->own.erase(it);
        } else {
            ++it;
        }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    impl_->own.push_back(
        OwnThread{std::thread([owner = impl_.get(), fn = std::move(fn), done]() mutable {
                      own_thread_of = owner;
                      {
                          // What fn holds goes before the thread counts as done.
                          auto body = std::move(fn);
                          body();
                      }
                      done->store(true);
                  }),
                  done});
    return true;
}

void Runtime::join_all(bool stop_io) {
    if (running_in_this_thread()) return;
    std::call_once(shut_, [this, stop_io] {
        {
            std::lock_guard<std::mutex> lock(impl_->own_mutex);
            impl_->closed = true;
        }
        // Queued tasks still run: a command's responder is answered before we go.
        impl_->work.reset();
        if (stop_io) impl_->io.stop();
        for (auto& worker : impl_->workers) {
            if (worker.joinable()) worker.join();
        }
        impl_->blocking.join();
        impl_->store.join();
        // No thread is added once closed, so the list can be walked without the lock.
        for (auto& own : impl_->own) {
            if (own.thread.joinable()) own.thread.join();
        }
    });
}

void Runtime::shutdown() {
    join_all(false);
}

void Runtime::stop() {
    join_all(true);
}

}  // namespace veyo
