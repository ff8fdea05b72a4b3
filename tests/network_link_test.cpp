/*
 * Checks how a host is read from a device name and whether the connection to that host is still
 * alive. The fixture plays both ends of a real TCP connection over loopback within this one
 * process. networkLinkIsGone is given only the device name, so it has to find the connection's
 * socket itself.
 */
#include "sane/NetworkLink.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A stand-in for the remote scanner daemon on its usual port, on loopback.
class DaemonStandIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        // Lets the port be bound again while connections of an earlier test run are still in
        // TIME_WAIT.
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(6566);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Skipping returns at once, but TearDown still runs; client and server are then -1 and are
        // passed over.
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 4) != 0)
            GTEST_SKIP() << "127.0.0.1:6566 is in use";
        client = socket(AF_INET, SOCK_STREAM, 0);
        // One thread is enough for both ends: the kernel completes the connection from the listen
        // queue before accept is called.
        ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        server = accept(listener, nullptr, nullptr);
        ASSERT_GE(server, 0);
    }

    void TearDown() override
    {
        for (int fd : {client, server, listener}) {
            if (fd >= 0)
                close(fd);
        }
    }

    int listener = -1;
    int client = -1;
    int server = -1;
};

}

TEST(NetworkHost, IsTakenFromNetworkDeviceNamesOnly)
{
    // Only a leading "net:" counts, not one further on in the name. Brackets keep the colons of an
    // IPv6 address together, and an unclosed one yields no host.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"net:127.0.0.1:test:0", "127.0.0.1"},
        {"net:[::1]:test:0", "::1"},
        {"net:scanhost:pixma:1", "scanhost"},
        {"test:0", ""},
        {"airscan:e0:net:1", ""},
        {"net:[unclosed", ""},
    };
    for (const auto& [name, host] : cases)
        EXPECT_EQ(networkHostOf(name), host) << name;
}

TEST(NetworkLink, LocalDevicesAreNeverGone)
{
    EXPECT_FALSE(networkLinkIsGone("test:0"));
}

TEST_F(DaemonStandIn, AnOpenConnectionIsThereAndAClosedOneIsGone)
{
    EXPECT_FALSE(networkLinkIsGone("net:127.0.0.1:test:0"));
    // Data waiting to be read is no sign of trouble.
    ASSERT_EQ(write(server, "x", 1), 1);
    EXPECT_FALSE(networkLinkIsGone("net:127.0.0.1:test:0"));
    // Another host's device has no connection here at all.
    EXPECT_TRUE(networkLinkIsGone("net:127.0.0.2:test:0"));

    close(server);
    // Keeps TearDown from closing the same number twice.
    server = -1;
    char drained = 0;
    // The byte sent earlier is still queued ahead of the end of the stream; reading it leaves the
    // closing as the next thing to be seen.
    ASSERT_EQ(read(client, &drained, 1), 1);
    EXPECT_TRUE(networkLinkIsGone("net:127.0.0.1:test:0"));
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
