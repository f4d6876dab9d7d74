/*
 * Wraps non-blocking UDP sockets in free functions that keep no state between calls: the
 * descriptor that opening returns is handed to sending, receiving and waiting, and its owner
 * closes it. Callers see addresses and ports in host byte order; they are converted only around
 * the system calls. A failed system call comes back as an invalid socket, false or 0, so callers
 * need no error codes.
 */
#include "host/lan/lan_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <ctime>
#include <vector>

#include "base/log/log.h"

bool lan_net_startup() {
  return true;
}

lan_socket lan_open_socket(uint16_t port, bool shared) {
  if (!lan_net_startup()) return lan_invalid_socket;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return lan_invalid_socket;
  const int on = 1;
  bool ok = ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
  // Address reuse has to be set before bind, because bind is what checks whether the port is
  // taken.
  if (ok && shared) ok = ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
  if (ok) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(port);
    ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
  }
  if (!ok) {
    ::close(fd);
    return lan_invalid_socket;
  }
  return fd;
}

void lan_close_socket(lan_socket socket) {
  if (socket != lan_invalid_socket) ::close(socket);
}

uint16_t socket_local_port(lan_socket socket) {
  if (socket == lan_invalid_socket) return 0;
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
  return ntohs(local.sin_port);
}

bool lan_send_to(lan_socket socket, lan_address address, const uint8_t* data, size_t length) {
  if (socket == lan_invalid_socket) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(lan_address_ipv4(address));
  to.sin_port = htons(lan_address_port(address));
  // A send that would block fails at once instead, so false can mean a full buffer; nothing is
  // queued here for a retry.
  const ssize_t sent = ::sendto(socket, data, length, MSG_DONTWAIT | MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&to), sizeof to);
  return sent >= 0 && static_cast<size_t>(sent) == length;
}

size_t lan_receive_from(lan_socket socket, uint8_t* buffer, size_t capacity, lan_address& source) {
  if (socket == lan_invalid_socket) return 0;
  for (;;) {
    sockaddr_in from{};
    iovec part{buffer, capacity};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    const ssize_t got = ::recvmsg(socket, &message, MSG_DONTWAIT);
    if (got < 0) {
      // ECONNREFUSED reports an earlier send, not an empty queue. Returning 0 for it would stop a
      // draining caller while datagrams still wait.
      if (errno == EINTR || errno == ECONNREFUSED) continue;
      return 0;  // EAGAIN: none waiting; anything else: nothing to read now
    }
    // A datagram larger than the buffer arrives cut; it is skipped whole.
    if ((message.msg_flags & MSG_TRUNC) != 0) continue;
    // An empty datagram is skipped because its length, 0, already means that none is waiting.
    if (got == 0 || message.msg_namelen < sizeof from || from.sin_family != AF_INET) continue;
    source = lan_make_address(ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));
    return static_cast<size_t>(got);
  }
}

uint32_t lan_broadcast_address(const std::optional<std::string>& switch_text) {
  if (!switch_text) return lan_broadcast_ipv4;
  in_addr parsed{};
  if (::inet_pton(AF_INET, switch_text->c_str(), &parsed) == 1) {
    const uint32_t address = ntohl(parsed.s_addr);
    if ((address >> 24) == 127) return address;
  }
  log_event("LAN",
            "LAN: KX_LAN_BROADCAST \"%s\" refused: only 127.x.x.x addresses are "
            "accepted; no broadcast is sent\n",
            switch_text->c_str());
  return 0;
}

// With no valid socket this simply sleeps until the deadline and returns false.
bool lan_wait_readable(std::span<const lan_socket> sockets, uint64_t deadline_ns) {
  std::vector<pollfd> waits;
  for (lan_socket socket : sockets)
    if (socket != lan_invalid_socket) waits.push_back({socket, POLLIN, 0});
  for (;;) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t now_ns =
        static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
    // A deadline already past gives 0, so the sockets are checked once without waiting; the bare
    // unsigned difference would wrap to a huge wait.
    const uint64_t left = deadline_ns > now_ns ? deadline_ns - now_ns : 0;
    const timespec timeout{static_cast<time_t>(left / 1'000'000'000u),
                           static_cast<long>(left % 1'000'000'000u)};
    const int ready = ::ppoll(waits.data(), waits.size(), &timeout, nullptr);
    if (ready >= 0) return ready > 0;
    // After a signal the loop reads the clock again, so interruptions do not lengthen the wait.
    if (errno != EINTR) return false;
  }
}
