#include "common/runtime.h"

namespace veyo {

Runtime::Runtime(unsigned workers, unsigned blocking_threads)
    : work_(asio::make_work_guard(io_)), blocking_(blocking_threads == 0 ? 1 : blocking_threads) {
    if (workers == 0) workers = 1;
    workers_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) {
        workers_.emplace_back([this] { io_.run(); });
    }
}

Runtime::~Runtime() {
    shutdown();
}

void Runtime::shutdown() {
    std::call_once(shut_, [this] {
        // Queued tasks still run: a command's responder is answered before we go.
        work_.reset();
        for (auto& worker : workers_) {
            if (worker.joinable()) worker.join();
        }
        blocking_.join();
    });
}

}  // namespace veyo
