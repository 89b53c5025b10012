// The loopback server over one registered file, for bench/serve/run.sh. Prints the port
// and the file's URL path, then serves until stdin closes.
#include <asio.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "lesson/asset_registry.h"
#include "lesson/stream_tokens.h"
#include "video_server/handler.h"
#include "video_server/loopback_server.h"

using namespace veyo;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: serve_bench_server FILE [IO_THREADS] [BLOCKING_THREADS]\n";
        return 2;
    }
    const std::filesystem::path file = argv[1];
    const int io_threads = argc > 2 ? std::atoi(argv[2]) : 2;
    const int blocking_threads = argc > 3 ? std::atoi(argv[3]) : 4;

    lesson::StreamTokenStore tokens;
    lesson::AssetRegistry registry;
    std::error_code ec;
    // The error_code overload reports a missing file through ec instead of throwing. The size goes
    // into the registry entry below.
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) {
        std::cerr << "cannot stat " << file << ": " << ec.message() << "\n";
        return 1;
    }
    if (!lesson::register_asset(registry, {file, "bench", "bench_media_0", "video/mp4", size}).ok())
        return 1;
    // The lesson and item ids must match the pair registered above, since the token is issued for
    // them.
    auto token = lesson::issue_asset_stream_token(tokens, "bench", "bench_media_0",
                                                  lesson::kStreamTokenLifetime);
    if (!token.ok()) return 1;

    // Both lookups always fail, as this bench has one plain file and no bundles. The handler below
    // captures the state by reference, so it has to outlive the server's last request.
    video_server::OfflineServeState state{
        tokens, registry,
        [](const std::string&,
           const std::string& item) -> Result<std::vector<video_server::BundleFileInfo>> {
            return Err("Lesson item not found: " + item);
        },
        [](const std::string&, const std::string&) -> Result<std::filesystem::path> {
            return Err("no bundles here");
        }};

    asio::io_context io;
    // Without the guard, run() would return in a worker as soon as the context had no pending
    // work.
    auto work = asio::make_work_guard(io);
    asio::thread_pool blocking(static_cast<std::size_t>(blocking_threads));
    auto server = video_server::LoopbackServer::start(
        io, blocking, [&state](const video_server::OfflineRequest& r) {
            return video_server::serve_offline_request(state, r);
        });
    if (!server.ok()) {
        std::cerr << server.error() << "\n";
        return 1;
    }
    std::vector<std::thread> workers;
    for (int i = 0; i < io_threads; ++i)
        workers.emplace_back([&io] { io.run(); });

    // The workers are already running when this line appears, and endl flushes it, so a script
    // reading through a pipe sees it at once.
    std::cout << (*server)->port() << " /t/" << *token << std::endl;
    std::string line;
    // Input lines are thrown away; only end of input matters.
    while (std::getline(std::cin, line)) {
    }
    (*server)->stop();
    // With the guard gone and the context stopped, each run() returns, so the joins can finish.
    // The workers must be joined before main returns, because destroying a joinable std::thread
    // ends the process.
    work.reset();
    io.stop();
    for (auto& t : workers)
        t.join();
    blocking.join();
    return 0;
}
