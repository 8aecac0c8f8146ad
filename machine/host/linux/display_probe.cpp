// Whether the display servers that DISPLAY and WAYLAND_DISPLAY name answer, asked as their
// clients first ask them and given a time limit. A server that takes the connection and then
// never replies (a stopped X server, a stalled forwarded connection) would otherwise hold the
// program in its library's first read, where not even Ctrl-C reaches it.
//
// X: the socket of the display name (for ":N" the abstract and the file-system Unix socket, then
// TCP port 6000 + N on this machine, as Xlib tries them; for "host:N" that TCP port on the host),
// then the setup request that opens every X connection. Any reply, a refusal too, is an answer:
// whether the server takes the real connection is Xlib's business. Wayland: the socket in
// XDG_RUNTIME_DIR (or the path WAYLAND_DISPLAY gives), then a wl_display.sync request, which
// every compositor answers with an event.
#include "machine/host/linux/display.h"

#include <SDL.h>
#include <errno.h>
#include <netdb.h>
#include <poll.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>

#include "machine/machine.h"

namespace {

constexpr uint64_t ANSWER_MS = 3000;  // a display that has not answered by then does not
constexpr int SLICE_MS = 50;          // Ctrl-Break is looked for this often while a probe waits
constexpr int X_TCP_PORT = 6000;

// Waits until `fd` is ready for `events` (true) or the deadline has passed (false). Ctrl-Break
// on the way ends the program, as at any wait for a device.
bool wait_ready(int fd, short events, uint64_t deadline) {
  for (;;) {
    if (machine::take_break()) host::end_by_break();
    uint64_t now = SDL_GetTicks64();
    if (now >= deadline) return false;
    pollfd ready = {fd, events, 0};
    int slice = static_cast<int>(std::min<uint64_t>(SLICE_MS, deadline - now));
    if (poll(&ready, 1, slice) > 0) return (ready.revents & (events | POLLHUP | POLLERR)) != 0;
  }
}

// A connected, non-blocking stream socket to `address`, or -1. A Unix socket whose server does
// not take connections (its queue full) is tried again until the deadline.
int connect_within(int family, const sockaddr* address, socklen_t length, uint64_t deadline) {
  for (;;) {
    int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, address, length) == 0) return fd;
    const int error = errno;
    if (error == EINPROGRESS && wait_ready(fd, POLLOUT, deadline)) {
      int result = 0;
      socklen_t size = sizeof result;
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &size) == 0 && result == 0) return fd;
    }
    close(fd);
    const bool queue_full = error == EAGAIN && family == AF_UNIX;
    if (!queue_full) return -1;
    if (machine::take_break()) host::end_by_break();
    if (SDL_GetTicks64() >= deadline) return -1;
    usleep(SLICE_MS * 1000);
  }
}

int connect_unix(const char* path, bool abstract, uint64_t deadline) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const size_t start = abstract ? 1 : 0;  // an abstract name starts with a NUL
  const size_t length = strlen(path);
  if (start + length >= sizeof address.sun_path) return -1;
  memcpy(address.sun_path + start, path, length);
  socklen_t size =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + start + length + (abstract ? 0 : 1));
  return connect_within(AF_UNIX, reinterpret_cast<sockaddr*>(&address), size, deadline);
}

int connect_tcp(const char* host, int port, uint64_t deadline) {
  char service[16];
  snprintf(service, sizeof service, "%d", port);
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, service, &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = connect_within(a->ai_family, a->ai_addr, a->ai_addrlen, deadline);
  }
  freeaddrinfo(found);
  return fd;
}

// Sends `request` and waits for the first byte of a reply. Closes the socket.
bool replies(int fd, const void* request, size_t length, uint64_t deadline) {
  bool answered = false;
  if (fd < 0) return false;
  if (send(fd, request, length, MSG_NOSIGNAL) == static_cast<ssize_t>(length) &&
      wait_ready(fd, POLLIN, deadline)) {
    char byte;
    answered = recv(fd, &byte, 1, 0) == 1;
  }
  close(fd);
  return answered;
}

// An X display name: [protocol/][host]:number[.screen].
struct XDisplayName {
  char protocol[16];
  char host[256];
  int number;
};

bool parse_x_display(const char* name, XDisplayName& parsed) {
  parsed = XDisplayName{};
  const char* colon = strrchr(name, ':');
  if (colon == nullptr || colon[1] < '0' || colon[1] > '9') return false;
  const size_t before_colon = static_cast<size_t>(colon - name);
  const char* slash = static_cast<const char*>(memchr(name, '/', before_colon));
  const char* host = name;
  if (slash != nullptr) {
    size_t length = static_cast<size_t>(slash - name);
    if (length >= sizeof parsed.protocol) return false;
    memcpy(parsed.protocol, name, length);
    host = slash + 1;
  }
  size_t length = static_cast<size_t>(colon - host);
  if (length >= sizeof parsed.host) return false;
  memcpy(parsed.host, host, length);
  char* end;
  long number = strtol(colon + 1, &end, 10);
  if ((*end != '\0' && *end != '.') || number < 0 || number > 65535 - X_TCP_PORT) return false;
  parsed.number = static_cast<int>(number);
  return true;
}

// The X connection's socket, as Xlib would open it.
int connect_x(const XDisplayName& name, uint64_t deadline) {
  const bool local = name.host[0] == '\0' || strcmp(name.host, "unix") == 0;
  if (strcmp(name.protocol, "unix") == 0 || (name.protocol[0] == '\0' && local)) {
    char path[64];
    snprintf(path, sizeof path, "/tmp/.X11-unix/X%d", name.number);
    int fd = connect_unix(path, true, deadline);
    if (fd < 0) fd = connect_unix(path, false, deadline);
    if (fd >= 0 || name.protocol[0] != '\0' || name.host[0] != '\0') return fd;
  }
  const char* host = name.host[0] == '\0' || local ? "localhost" : name.host;
  return connect_tcp(host, X_TCP_PORT + name.number, deadline);
}

}  // namespace

bool host::x11_display_answers(const char* display) {
  const uint64_t deadline = SDL_GetTicks64() + ANSWER_MS;
  XDisplayName name;
  // A name of another form (a socket's path, say) is left to Xlib, unasked.
  if (!parse_x_display(display, name)) return true;
  // The setup request: byte order 'l' (least significant byte first), protocol 11.0, no
  // authorization.
  const uint8_t setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  return replies(connect_x(name, deadline), setup, sizeof setup, deadline);
}

bool host::wayland_display_answers(const char* display) {
  const uint64_t deadline = SDL_GetTicks64() + ANSWER_MS;
  char path[sizeof(sockaddr_un::sun_path)];
  if (display[0] == '/') {
    snprintf(path, sizeof path, "%s", display);
  } else {
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] == '\0') return false;
    snprintf(path, sizeof path, "%s/%s", runtime, display);
  }
  // wl_display (object 1) request 0, sync, 12 bytes, its callback as object 2; the words in the
  // machine's own byte order.
  const uint32_t sync[3] = {1, 12u << 16, 2};
  return replies(connect_unix(path, false, deadline), sync, sizeof sync, deadline);
}
