// The GUI test harness: the X server's own record of pointer motions and of windows mapped and
// unmapped, with its timestamps (RECORD extension).
#include "harness.h"

// After the harness: Xlib's macros (None, Bool, Status, ...) must not reach its templates.
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <poll.h>

#include <algorithm>
#include <cstring>

#include "internal.h"

namespace gui {

using detail::Seconds;

// Records pointer motions and map and unmap requests as the X server sees them, using two
// connections. The display passed in creates and controls the recording context, while a second
// connection receives the data. Nothing is read in the background: Entries pumps the second
// connection, which calls Intercept and through it Take, which appends to entries or counts a
// mark. Entries returns once its own mark has come back, so the result covers what the server
// handled before the call.
struct ServerLog::State {
  Display& d;
  _XDisplay* data = nullptr;  // the recording's own connection, which the server writes to
  XRecordContext context = 0;
  std::vector<Entry> entries;
  // Each call of Entries sends a NoOperation request and waits until the recording has seen as
  // many of them as were sent: the server records in order, so everything before is in.
  unsigned long marks_sent = 0, marks_seen = 0;

  explicit State(Display& display) : d(display) {}

  static void Intercept(XPointer closure, XRecordInterceptData* data) {
    auto* self = reinterpret_cast<State*>(closure);
    self->Take(*data);
    XRecordFreeData(data);
  }

  void Take(const XRecordInterceptData& r) {
    // Notices such as the start of the recording carry no data.
    if (r.data == nullptr) return;
    // data_len counts 4-byte units, so it is scaled before the comparison with a size in bytes.
    if (r.category == XRecordFromClient && r.data_len * 4 >= sizeof(xReq)) {
      const auto type = r.data[0];
      if (type == X_NoOperation) {
        ++marks_seen;
      } else if ((type == X_MapWindow || type == X_UnmapWindow) &&
                 r.data_len * 4 >= sizeof(xResourceReq)) {
        xResourceReq request;
        std::memcpy(&request, r.data, sizeof request);
        entries.push_back({type == X_MapWindow ? Entry::Kind::kMap : Entry::Kind::kUnmap,
                           r.server_time,
                           request.id,
                           {}});
      }
    } else if (r.category == XRecordFromServer && r.data_len * 4 >= sizeof(xEvent)) {
      xEvent event;
      std::memcpy(&event, r.data, sizeof event);
      // The top bit of the type only flags an event that came from SendEvent, so it is masked off.
      if ((event.u.u.type & 0x7F) == MotionNotify) {
        entries.push_back({Entry::Kind::kMotion,
                           event.u.keyButtonPointer.time,
                           0,
                           {event.u.keyButtonPointer.rootX, event.u.keyButtonPointer.rootY}});
      }
    }
  }
};

ServerLog::ServerLog(Display& d) : state_(std::make_unique<State>(d)) {
  int major = 0, minor = 0;
  if (!XRecordQueryVersion(d.raw(), &major, &minor)) {
    throw std::runtime_error("the X server has no RECORD extension");
  }
  state_->data = XOpenDisplay(DisplayString(d.raw()));
  if (state_->data == nullptr) throw std::runtime_error("cannot open a second connection");
  // Two ranges, because a single one reaching from the map requests to NoOperation would record
  // every core request between them.
  XRecordRange* ranges[2] = {XRecordAllocRange(), XRecordAllocRange()};
  ranges[0]->core_requests.first = X_MapWindow;  // MapWindow, MapSubwindows, UnmapWindow
  ranges[0]->core_requests.last = X_UnmapWindow;
  ranges[0]->device_events.first = MotionNotify;
  ranges[0]->device_events.last = MotionNotify;
  ranges[1]->core_requests.first = X_NoOperation;
  ranges[1]->core_requests.last = X_NoOperation;
  XRecordClientSpec clients = XRecordAllClients;
  state_->context = XRecordCreateContext(d.raw(), XRecordFromServerTime | XRecordFromClientTime,
                                         &clients, 1, ranges, 2);
  XFree(ranges[0]);
  XFree(ranges[1]);
  // The context is created on one connection and enabled on the other. The server does not order
  // requests across connections, so the creation must have reached it first.
  d.Sync();
  if (state_->context == 0 ||
      !XRecordEnableContextAsync(state_->data, state_->context, &State::Intercept,
                                 reinterpret_cast<XPointer>(state_.get()))) {
    // A constructor that throws never gets its destructor run, so the context and the connection
    // are released by hand.
    if (state_->context != 0) XRecordFreeContext(d.raw(), state_->context);
    XCloseDisplay(state_->data);
    throw std::runtime_error("cannot record what the X server does");
  }
}

ServerLog::~ServerLog() {
  // Recording stops before the data connection closes and before State, whose raw pointer the
  // callback holds, is destroyed.
  XRecordDisableContext(state_->d.raw(), state_->context);
  state_->d.Sync();
  XRecordFreeContext(state_->d.raw(), state_->context);
  state_->d.Sync();
  XCloseDisplay(state_->data);
}

Result<std::vector<ServerLog::Entry>> ServerLog::Entries(const Deadline& deadline) {
  State& s = *state_;
  XNoOp(s.d.raw());
  s.d.Sync();
  ++s.marks_sent;
  while (true) {
    XRecordProcessReplies(s.data);
    // Returns a copy of the whole history; nothing is cleared between calls. After a time-out both
    // counters keep their values, so a later call first catches up on the missed mark.
    if (s.marks_seen >= s.marks_sent) return s.entries;
    if (deadline.Expired()) break;
    pollfd fd{ConnectionNumber(s.data), POLLIN, 0};
    // Sleeps until data arrives, but 100 ms at most before the queue and the deadline are checked
    // again.
    poll(&fd, 1, int(std::min<long long>(deadline.Remaining().count(), 100)));
  }
  return Fail(Str("the X server's record did not catch up within ", Seconds(deadline.seconds())));
}

std::ostream& operator<<(std::ostream& out, const ServerLog::Entry& e) {
  switch (e.kind) {
    case ServerLog::Entry::Kind::kMotion:
      return out << "motion to " << e.pointer << " at " << e.time;
    case ServerLog::Entry::Kind::kMap:
      // Hex is sticky on a stream, so dec is restored before the time is printed.
      return out << "map 0x" << std::hex << e.window << std::dec << " at " << e.time;
    case ServerLog::Entry::Kind::kUnmap:
      return out << "unmap 0x" << std::hex << e.window << std::dec << " at " << e.time;
  }
  return out;
}

}  // namespace gui
