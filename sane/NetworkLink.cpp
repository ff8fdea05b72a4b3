#include "sane/NetworkLink.h"

#include <arpa/inet.h>
#include <csignal>
#include <pthread.h>
#include <cerrno>
#include <dirent.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int daemonPort = 6566;

std::vector<std::string> addressesOf(const std::string& host)
{
    std::vector<std::string> addresses;
    addrinfo hints{};
    // Without a socket type, getaddrinfo would list each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // A failed lookup leaves the list empty; no socket can match then, and the link is reported as
    // gone.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return addresses;
    for (addrinfo* entry = found; entry; entry = entry->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = entry->ai_family == AF_INET
                              ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr)
                              : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(entry->ai_addr)->sin6_addr);
        if (inet_ntop(entry->ai_family, raw, text, sizeof text))
            addresses.emplace_back(text);
    }
    freeaddrinfo(found);
    return addresses;
}

// The peer of a connected TCP socket, as text, when it is the daemon's port.
std::string daemonPeerOf(int fd)
{
    int type = 0;
    socklen_t length = sizeof type;
    // The descriptors include files and pipes, for which this call fails, and that sorts them out.
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
        return {};
    sockaddr_storage peer{};
    length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (peer.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&peer);
        if (ntohs(v4->sin_port) == daemonPort && inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text))
            return text;
    } else if (peer.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&peer);
        if (ntohs(v6->sin6_port) == daemonPort && inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text))
            return text;
    }
    return {};
}

bool stillOpen(int fd)
{
    char byte = 0;
    // Peeking leaves the byte for the library to read, and MSG_DONTWAIT keeps an idle connection
    // from blocking. A result of 0 means the peer has closed; having no data yet, or an
    // interrupted call, counts as open, and other errors such as a reset as closed.
    const ssize_t peeked = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return peeked > 0 || (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
}

}

std::string networkHostOf(const std::string& deviceName)
{
    const std::string prefix = "net:";
    if (deviceName.compare(0, prefix.size(), prefix) != 0)
        return {};
    const std::string rest = deviceName.substr(prefix.size());
    // Brackets are handled first because an IPv6 address has colons of its own. Without the
    // closing one the result is empty, as for a device that is not on the network.
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        return close == std::string::npos ? std::string() : rest.substr(1, close - 1);
    }
    return rest.substr(0, rest.find(':'));
}

bool networkLinkIsGone(const std::string& deviceName)
{
    const std::string host = networkHostOf(deviceName);
    if (host.empty())
        return false;
    const std::vector<std::string> addresses = addressesOf(host);
    DIR* fds = opendir("/proc/self/fd");
    if (!fds)
        return false;
    bool found = false;
    bool open = false;
    while (dirent* entry = readdir(fds)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which are not numbers, and the descriptor that opendir itself uses.
        if (!end || *end != '\0' || fd < 0 || fd == dirfd(fds))
            continue;
        const std::string peer = daemonPeerOf(static_cast<int>(fd));
        if (peer.empty())
            continue;
        bool matches = false;
        // An IPv4 peer on an IPv6 socket is shown with the "::ffff:" prefix, so both spellings are
        // compared.
        for (const std::string& address : addresses)
            matches = matches || address == peer || ("::ffff:" + address) == peer;
        if (!matches)
            continue;
        found = true;
        // One open connection is enough when several lead to the same host.
        open = open || stillOpen(static_cast<int>(fd));
    }
    closedir(fds);
    return !found || !open;
}

__attribute__((noinline)) void clearStackForNetworkReply()
{
    // Far more than the library's frames below the caller's ever take.
    char below[32 * 1024];
    explicit_bzero(below, sizeof below);
    asm volatile("" : : "r"(below) : "memory");
}

void blockBrokenPipeSignal()
{
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}
