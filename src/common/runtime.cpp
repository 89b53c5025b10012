#include "common/runtime.h"

namespace veyo {

Runtime::Runtime(unsigned workers, unsigned blocking_threads)
    : impl_(std::make_unique<Impl>(blocking_threads == 0 ? 1 : blocking_threads)) {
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
        (void)impl_.release();
        return;
    }
    shutdown();
}

bool Runtime::running_in_this_thread() const {
    return impl_->io.get_executor().running_in_this_thread() ||
           impl_->blocking.get_executor().running_in_this_thread();
}

void Runtime::shutdown() {
    if (running_in_this_thread()) return;
    std::call_once(shut_, [this] {
        // Queued tasks still run: a command's responder is answered before we go.
        impl_->work.reset();
        for (auto& worker : impl_->workers) {
            if (worker.joinable()) worker.join();
        }
        impl_->blocking.join();
    });
}

}  // namespace veyo
