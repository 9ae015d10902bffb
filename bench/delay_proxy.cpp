// An X display that is the current one seen over a slow link: it offers display :N (the first
// free number from 50 on, printed on standard output) and forwards every byte to the display
// named by $DISPLAY and back, each way after DELAY/2 milliseconds, so every round trip costs
// DELAY more. Runs until killed.
//
//   delay_proxy DELAY_MS
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

std::string SocketPath(int display) {
  return "/tmp/.X11-unix/X" + std::to_string(display);
}

int Connect(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

// Bytes read from one side, each chunk due on the other side at its time.
struct Direction {
  int from, to;
  std::deque<std::pair<double, std::string>> queue;
  bool closed = false;
};

struct Link {
  Direction up, down;  // client to server, server to client
};

}  // namespace

int main(int argc, char** argv) {
  const double delay = argc == 2 ? std::atof(argv[1]) : -1;
  const char* display = std::getenv("DISPLAY");
  if (delay < 0 || !display || display[0] != ':') {
    std::fprintf(stderr, "usage: DISPLAY=:N delay_proxy DELAY_MS\n");
    return 2;
  }
  const std::string server = SocketPath(std::atoi(display + 1));
  const double half = delay / 2;

  int listener = -1, number = 50;
  std::string path;
  for (; number < 200; ++number) {
    path = SocketPath(number);
    const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    struct stat st;
    if (stat(lock.c_str(), &st) == 0 || stat(path.c_str(), &st) == 0) continue;
    listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        listen(listener, 16) == 0)
      break;
    close(listener);
    listener = -1;
  }
  if (listener < 0) {
    std::fprintf(stderr, "delay_proxy: no free display number\n");
    return 1;
  }
  std::printf(":%d\n", number);
  std::fflush(stdout);

  std::vector<Link*> links;
  for (;;) {
    // Wake for new data, new clients, or the next chunk that falls due.
    std::vector<pollfd> fds{{listener, POLLIN, 0}};
    double next = -1;
    for (Link* l : links) {
      for (Direction* d : {&l->up, &l->down}) {
        if (!d->closed) fds.push_back({d->from, POLLIN, 0});
        if (!d->queue.empty() && (next < 0 || d->queue.front().first < next))
          next = d->queue.front().first;
      }
    }
    int timeout = next < 0 ? -1 : std::max(0, static_cast<int>(next - NowMs()) + 1);
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return 1;

    if (fds[0].revents & POLLIN) {
      int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      int upstream = client >= 0 ? Connect(server) : -1;
      if (upstream >= 0) {
        links.push_back(new Link{{client, upstream, {}, false}, {upstream, client, {}, false}});
      } else if (client >= 0) {
        close(client);
      }
    }
    const double now = NowMs();
    for (Link* l : links) {
      for (Direction* d : {&l->up, &l->down}) {
        if (!d->closed) {
          pollfd p{d->from, POLLIN, 0};
          if (poll(&p, 1, 0) > 0) {
            char buffer[65536];
            ssize_t n = read(d->from, buffer, sizeof buffer);
            if (n > 0)
              d->queue.emplace_back(now + half, std::string(buffer, n));
            else
              d->closed = true;
          }
        }
        while (!d->queue.empty() && d->queue.front().first <= NowMs()) {
          const std::string& chunk = d->queue.front().second;
          size_t sent = 0;
          while (sent < chunk.size()) {
            ssize_t n = write(d->to, chunk.data() + sent, chunk.size() - sent);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
          }
          d->queue.pop_front();
        }
      }
    }
    // A link ends when either side has closed and nothing is left to deliver.
    for (auto it = links.begin(); it != links.end();) {
      Link* l = *it;
      if ((l->up.closed && l->up.queue.empty()) || (l->down.closed && l->down.queue.empty())) {
        close(l->up.from);
        close(l->down.from);
        delete l;
        it = links.erase(it);
      } else {
        ++it;
      }
    }
  }
}
