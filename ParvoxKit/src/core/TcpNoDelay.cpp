/*
 * Walks the descriptors listed in /proc/self/fd, keeps the stream sockets whose remote port
 * matches, and turns on TCP_NODELAY for each. A descriptor that fails a test is passed over, so
 * the result counts successful calls alone and is 0 when the directory cannot be opened.
 */
#include "TcpNoDelay.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace ParvoxKit::TcpNoDelay {

namespace {

bool peerPortIs(int fd, quint16 port)
{
    int type = 0;
    socklen_t size = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM)
        return false;
    sockaddr_storage peer{};
    size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0)
        return false;
    if (peer.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(peer).sin_port) == port;
    if (peer.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(peer).sin6_port) == port;
    return false;
}

} // namespace

int towards(quint16 port)
{
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds)
        return 0;
    const int own = ::dirfd(fds);
    int set = 0;
    while (const dirent* entry = ::readdir(fds)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // The entries "." and ".." hold no number and drop out here, as does the descriptor that
        // opendir itself holds, which closedir will release.
        if (end == entry->d_name || *end != '\0' || fd == own || !peerPortIs(int(fd), port))
            continue;
        const int one = 1;
        if (::setsockopt(int(fd), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0)
            ++set;
    }
    ::closedir(fds);
    return set;
}

} // namespace ParvoxKit::TcpNoDelay
