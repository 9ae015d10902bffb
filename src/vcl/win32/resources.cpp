// vcl::FindResource (resources.h) on Windows: the named resources are the ones windres put into
// the .exe (TFORM1 and TABOUTFORM as RCDATA, MAINICON as an ICON), not a generated table.
//
// Where to start reading: FindResource. The icon is stored the Windows way, as a group
// directory (RT_GROUP_ICON) that names one RT_ICON resource per image; IconFileBytes puts the
// .ico file back together from them, because the portable code reads .ico bytes.
#include "vcl/resources.h"

#include "vcl/sysutils.h"
// clang-format off
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
// clang-format on

// windows.h maps FindResource to FindResourceA or FindResourceW; here it is our own function.
#undef FindResource

namespace vcl {
namespace {

std::string_view Bytes(HRSRC found) {
  HGLOBAL loaded = LoadResource(nullptr, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return {};
  return {static_cast<const char*>(data), SizeofResource(nullptr, found)};
}

std::uint16_t U16(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

void Put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// An .ico file from a group icon resource. The group directory has the .ico header (reserved,
// type 1, count) and 14-byte entries that end in a resource id where the file's 16-byte entries
// end in an offset. Returns an empty string when anything is missing.
std::string IconFileBytes(std::string_view group) {
  constexpr std::size_t kHeader = 6, kGroupEntry = 14, kFileEntry = 16;
  if (group.size() < kHeader) return {};
  const std::size_t count = U16(group.data() + 4);
  if (count == 0 || group.size() < kHeader + count * kGroupEntry) return {};
  std::string file(group.substr(0, kHeader));
  std::string images;
  std::size_t offset = kHeader + count * kFileEntry;
  for (std::size_t i = 0; i < count; ++i) {
    const char* entry = group.data() + kHeader + i * kGroupEntry;
    const std::uint16_t id = U16(entry + 12);
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(3));  // RT_ICON
    if (!found) return {};
    const std::string_view image = Bytes(found);
    if (image.empty()) return {};
    file.append(entry, 8);  // width, height, colours, reserved, planes, bits per pixel
    Put32(file, static_cast<std::uint32_t>(image.size()));
    Put32(file, static_cast<std::uint32_t>(offset));
    images.append(image);
    offset += image.size();
  }
  return file + images;
}

}  // namespace

std::string_view FindResource(std::string_view name) {
  const std::string key(name);
  // RCDATA resources live as long as the module: hand out their bytes directly.
  if (HRSRC found = FindResourceA(nullptr, key.c_str(), MAKEINTRESOURCEA(10))) {  // RT_RCDATA
    return Bytes(found);
  }
  // A rebuilt icon file is made once and kept for the program's lifetime.
  static std::map<std::string, std::string> icons;
  if (auto it = icons.find(key); it != icons.end()) return it->second;
  if (HRSRC group = FindResourceA(nullptr, key.c_str(), MAKEINTRESOURCEA(14))) {  // RT_GROUP_ICON
    std::string bytes = IconFileBytes(Bytes(group));
    if (!bytes.empty()) return icons.emplace(key, std::move(bytes)).first->second;
  }
  throw EResNotFound("Resource " + key + " not found");
}

}  // namespace vcl
