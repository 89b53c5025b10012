// The start's preparation of the Secret Service threads when the session bus is missing or
// does not answer. CTest runs each test in a process of its own: the preparation happens
// once per run, and each test names its own bus. The cases with a real bus and keyring are
// in keyring_test.cpp.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/credential_store.h"
#include "type_census.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using veyo::platform::make_secret_service_store;
using veyo::platform::prepare_secret_service_threads;

// Every operation of a store, after the preparation: each fails with the start's reason
// (none tries the bus again) and none registers a type or initialises a class.
void expect_store_refuses_with(const std::string& reason) {
    const auto before = veyo::test::type_census();
    auto store = make_secret_service_store({"vn.example.PrepTest.Credential", 5s});
    auto got = store->get("svc", "user");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), reason);
    auto set = store->set("svc", "user", "secret");
    ASSERT_FALSE(set.ok());
    EXPECT_EQ(set.error(), reason);
    auto removed = store->remove("svc", "user");
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error(), reason);
    EXPECT_EQ(veyo::test::census_added(before, veyo::test::type_census()),
              std::vector<std::string>{});
}

TEST(SecretServicePreparation, NoBusAtStartClosesTheRoadWithItsReason) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent-veyo-test/bus", 1);
    auto prepared = prepare_secret_service_threads(5s);
    ASSERT_FALSE(prepared.ok());
    EXPECT_EQ(
        prepared.error().rfind("Secret Service error while connecting to the session bus: ", 0), 0u)
        << prepared.error();
    expect_store_refuses_with(prepared.error());
}

// A bus that takes the connection and never answers: the start goes on after its time-out
// and the store does not wait for the bus again.
TEST(SecretServicePreparation, SilentBusAtStartIsGivenUpAfterTheTimeout) {
    const fs::path dir =
        fs::temp_directory_path() / ("veyo-silent-bus-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "bus").string();
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof(addr.sun_path));
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);

    auto prepared = prepare_secret_service_threads(300ms);
    ASSERT_FALSE(prepared.ok());
    EXPECT_EQ(prepared.error(),
              "The session bus did not answer within 300 ms at start; the Secret Service is not "
              "used until the program starts again");
    expect_store_refuses_with(prepared.error());

    ::close(listener);
    fs::remove_all(dir);
}

}  // namespace
