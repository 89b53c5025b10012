// Runs one lesson download from a manifest payload file and prints the wall time and
// the process's peak resident memory. Asserts nothing.
//
//   download_bench <payload.json> <storage root> <lesson id>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "asset/download.h"

int main(int argc, char** argv) {
    // Three arguments plus the program name make argc 4. Exit code 2 means wrong usage, 1 a run
    // that failed.
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <payload.json> <storage root> <lesson id>\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto payload = veyo::lesson::read_manifest_payload(text);
    if (!payload) {
        std::fprintf(stderr, "payload: %s\n", payload.error().c_str());
        return 1;
    }

    veyo::lesson::AssetRegistry registry;
    veyo::asset::DownloadContext context;
    context.storage_root = argv[2];
    context.registry = &registry;
    // The payload is read and parsed before the clock starts, so the timed span holds only a copy
    // of the result. The requested id is ignored: the one manifest answers for any lesson.
    context.load_manifest = [&](const std::string&) -> veyo::Result<veyo::lesson::ManifestPayload> {
        return *payload;
    };
    std::uint64_t events = 0;
    context.emit = [&](const veyo::asset::DownloadProgress&) { ++events; };

    const auto start = std::chrono::steady_clock::now();
    auto reply = veyo::asset::download_lesson_assets(context, argv[3]);
    // The clock stops before the reply is checked, and a steady clock is not moved by changes to
    // the system time.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!reply) {
        std::fprintf(stderr, "download failed: %s\n", reply.error().c_str());
        return 1;
    }
    struct rusage usage {};
    // The peak covers the process's whole life, so the payload text and the parsed manifest count
    // too. Linux gives ru_maxrss in KiB, as the printed label says.
    getrusage(RUSAGE_SELF, &usage);
    std::printf("files %llu events %llu seconds %.3f peak_rss_kib %ld\n",
                static_cast<unsigned long long>(reply->downloaded_assets),
                static_cast<unsigned long long>(events), seconds, usage.ru_maxrss);
    return 0;
}
