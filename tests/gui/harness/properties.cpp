// The GUI test harness: reading window properties (ICCCM, EWMH, Motif), the window manager and
// the monitors.
#include "harness.h"

// After the harness: Xlib's macros (None, Bool, Status, ...) must not reach its templates.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <map>

#include "internal.h"

namespace gui {

// Reads window properties and turns them into typed values. GetProperty collects a property chunk
// by chunk; GetCardinals, GetAtomNames, GetText and FirstWindow accept only the format they can
// interpret, and most named readers are thin layers over these. A missing property, a failed
// request and an unsuitable format give the same empty result, so a caller cannot tell them apart.
// ActiveWindow and ClientListStacking also work on a server without a window manager, which
// WindowManagerName detects through a property of the root window.
std::optional<Property> GetProperty(Display& d, WindowId w, const std::string& name) {
  ErrorTrap trap(d);
  Property result;
  long offset = 0;
  for (;;) {
    ::Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is in 32-bit units too, so one round fetches up to 262144 bytes. A property of
    // 300000 bytes in format 8 takes two rounds, the second at offset 262144 * 8 / 32 = 65536.
    int status = XGetWindowProperty(d.raw(), w, d.Atom(name), offset, 1 << 16, False,
                                    AnyPropertyType, &type, &format, &count, &after, &data);
    // Xlib reports a property that does not exist as success with type None (0). If it disappears
    // between two rounds, the part already read is dropped as well.
    if (status != Success || trap.Failed() || type == 0) {
      if (data) XFree(data);
      return std::nullopt;
    }
    result.type = d.AtomName(type);
    result.format = format;
    if (format == 8) {
      result.bytes.insert(result.bytes.end(), data, data + count);
    } else if (format == 16) {
      auto* items = reinterpret_cast<short*>(data);
      result.items.insert(result.items.end(), items, items + count);
    } else {
      // Xlib delivers format 32 as an array of long, even where long has 64 bits, so the items
      // must not be read as 32-bit integers.
      auto* items = reinterpret_cast<long*>(data);
      result.items.insert(result.items.end(), items, items + count);
    }
    XFree(data);
    if (after == 0) break;
    // The offset counts 32-bit units whatever the format.
    offset += long(count * unsigned(format) / 32);
  }
  return result;
}

std::vector<long> GetCardinals(Display& d, WindowId w, const std::string& name) {
  auto p = GetProperty(d, w, name);
  // Only the format is checked, not the type, which lets the same function read window lists,
  // hints and icons. An empty property and a missing one both give an empty vector.
  if (!p || p->format != 32) return {};
  return p->items;
}

std::vector<std::string> GetAtomNames(Display& d, WindowId w, const std::string& name) {
  std::vector<std::string> names;
  auto p = GetProperty(d, w, name);
  if (!p || p->format != 32) return names;
  for (long atom : p->items) names.push_back(d.AtomName(static_cast<AtomId>(atom)));
  return names;
}

std::optional<std::string> GetText(Display& d, WindowId w, const std::string& name) {
  auto p = GetProperty(d, w, name);
  if (!p || p->format != 8) return std::nullopt;
  // STRING is Latin-1 and is converted below; text of another type is returned byte for byte.
  if (p->type != "STRING") return std::string(p->bytes.begin(), p->bytes.end());
  std::string utf8;
  for (unsigned char c : p->bytes) {
    if (c < 0x80) {
      utf8 += char(c);
    } else {
      // Each Latin-1 byte from 0x80 up is its own code point and takes two bytes in UTF-8: 0xE9
      // becomes 0xC3 0xA9.
      utf8 += char(0xC0 | (c >> 6));
      utf8 += char(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}

std::vector<std::string> NetWmState(Display& d, WindowId w) {
  return GetAtomNames(d, w, "_NET_WM_STATE");
}
std::vector<std::string> WmProtocols(Display& d, WindowId w) {
  return GetAtomNames(d, w, "WM_PROTOCOLS");
}

std::optional<std::array<long, 5>> MotifWmHints(Display& d, WindowId w) {
  auto items = GetCardinals(d, w, "_MOTIF_WM_HINTS");
  // A shorter property is rejected instead of padded with zeros; items after the fifth are
  // ignored.
  if (items.size() < 5) return std::nullopt;
  std::array<long, 5> hints{};
  std::copy_n(items.begin(), 5, hints.begin());
  return hints;
}

std::optional<WmClassHint> WmClass(Display& d, WindowId w) {
  auto p = GetProperty(d, w, "WM_CLASS");
  if (!p || p->format != 8) return std::nullopt;
  // Two NUL-terminated strings: instance, then class.
  std::string all(p->bytes.begin(), p->bytes.end());
  WmClassHint hint;
  // The bytes "xterm\0XTerm\0" give the instance "xterm" and the class "XTerm". Without a NUL
  // everything is the instance and the class stays as WmClassHint initialises it.
  size_t nul = all.find('\0');
  hint.instance = all.substr(0, nul);
  if (nul != std::string::npos) {
    std::string rest = all.substr(nul + 1);
    hint.klass = rest.substr(0, rest.find('\0'));
  }
  return hint;
}

std::optional<std::string> NetWmName(Display& d, WindowId w) {
  return GetText(d, w, "_NET_WM_NAME");
}
std::optional<std::string> WmName(Display& d, WindowId w) {
  return GetText(d, w, "WM_NAME");
}
std::optional<std::string> Title(Display& d, WindowId w) {
  auto name = NetWmName(d, w);
  // A _NET_WM_NAME that is present but empty still wins over WM_NAME.
  return name ? name : WmName(d, w);
}
std::optional<std::string> WmIconName(Display& d, WindowId w) {
  return GetText(d, w, "WM_ICON_NAME");
}

std::vector<Icon> NetWmIcon(Display& d, WindowId w) {
  std::vector<Icon> icons;
  auto items = GetCardinals(d, w, "_NET_WM_ICON");
  size_t i = 0;
  while (i + 2 <= items.size()) {
    Icon icon;
    icon.width = int(items[i]);
    icon.height = int(items[i + 1]);
    size_t n = size_t(icon.width) * size_t(icon.height);
    // Each icon takes two items for its size and then width * height pixels, so a 2x2 icon uses 6.
    // The check comes before any pixel is read, and icons already decoded are kept.
    if (icon.width <= 0 || icon.height <= 0 || i + 2 + n > items.size()) break;  // malformed
    for (size_t k = 0; k < n; ++k) icon.argb.push_back(std::uint32_t(items[i + 2 + k]));
    icons.push_back(std::move(icon));
    i += 2 + n;
  }
  return icons;
}

namespace {
std::optional<WindowId> FirstWindow(Display& d, WindowId w, const std::string& name) {
  auto p = GetProperty(d, w, name);
  // An id of 0 is None, which is how a property says that there is no such window.
  if (!p || p->format != 32 || p->items.empty() || p->items[0] == 0) return std::nullopt;
  return static_cast<WindowId>(p->items[0]);
}
}  // namespace

std::optional<WindowId> TransientFor(Display& d, WindowId w) {
  return FirstWindow(d, w, "WM_TRANSIENT_FOR");
}

std::optional<WindowId> WindowGroup(Display& d, WindowId w) {
  ErrorTrap trap(d);
  XWMHints* hints = XGetWMHints(d.raw(), w);
  std::optional<WindowId> group;
  // The window_group field has a meaning only when its flag is set.
  if (hints && (hints->flags & WindowGroupHint)) group = hints->window_group;
  if (hints) XFree(hints);
  if (trap.Failed()) return std::nullopt;
  return group;
}

std::optional<pid_t> WmPid(Display& d, WindowId w) {
  auto items = GetCardinals(d, w, "_NET_WM_PID");
  if (items.empty()) return std::nullopt;
  return static_cast<pid_t>(items[0]);
}

std::optional<WindowId> ActiveWindow(Display& d) {
  if (!WindowManagerName(d).empty()) return FirstWindow(d, d.root(), "_NET_ACTIVE_WINDOW");
  // Without a manager the active window is the one with the keyboard focus.
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(d.raw(), &focus, &revert);
  // None and PointerRoot are special focus values, not windows that could be looked up. A real
  // focus window may lie deep inside a top-level one, hence the climb below.
  if (focus == None || focus == PointerRoot) return std::nullopt;
  return TopLevelAncestor(d, focus);
}

std::vector<WindowId> ClientListStacking(Display& d) {
  std::vector<WindowId> result;
  // A list that exists is taken as it is, even when empty; the fallback is for a missing property.
  if (auto p = GetProperty(d, d.root(), "_NET_CLIENT_LIST_STACKING")) {
    for (long w : p->items) result.push_back(static_cast<WindowId>(w));
    return result;
  }
  // Some managers (xfwm4) publish the list only once they restack: take the server's order of
  // the clients' frames then. Without a manager, the clients are the root's mapped children.
  const bool managed = !WindowManagerName(d).empty();
  // Keyed by the root's direct child that holds the client, because XQueryTree on the root lists
  // only those, from bottom to top.
  std::map<WindowId, WindowId> clientOfFrame;
  for (long w : GetCardinals(d, d.root(), "_NET_CLIENT_LIST"))
    if (auto frame = TopLevelAncestor(d, static_cast<WindowId>(w)))
      clientOfFrame[*frame] = static_cast<WindowId>(w);
  ErrorTrap trap(d);
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d.raw(), d.root(), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      auto it = clientOfFrame.find(children[i]);
      XWindowAttributes a;
      if (it != clientOfFrame.end())
        result.push_back(it->second);
      else if (!managed && XGetWindowAttributes(d.raw(), children[i], &a) &&
               a.map_state == IsViewable && !a.override_redirect)
        result.push_back(children[i]);
    }
  }
  if (children) XFree(children);
  return result;
}

Rect PrimaryMonitor(Display& d) {
  Rect result{0, 0, d.width(), d.height()};
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(d.raw(), d.root(), True, &count);
  if (!monitors) return result;
  // The first monitor stands in when none is marked primary, and the whole screen when the server
  // lists none.
  const XRRMonitorInfo* chosen = count > 0 ? &monitors[0] : nullptr;
  for (int i = 0; i < count; ++i) {
    if (monitors[i].primary) {
      chosen = &monitors[i];
      break;
    }
  }
  if (chosen) result = Rect{chosen->x, chosen->y, chosen->width, chosen->height};
  XRRFreeMonitors(monitors);
  return result;
}

std::string WindowManagerName(Display& d) {
  auto check = GetCardinals(d, d.root(), "_NET_SUPPORTING_WM_CHECK");
  if (check.empty()) return "";
  // The fallback name keeps a manager without a readable name distinct from no manager, which
  // callers recognise by the empty string.
  return GetText(d, static_cast<WindowId>(check[0]), "_NET_WM_NAME").value_or("unnamed");
}

}  // namespace gui
