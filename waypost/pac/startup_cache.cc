// File layout: "WPSC2\n", the payload's length and checksum (8 bytes each,
// little-endian), then the payload. A kept script's payload is
// its key's three fields, each as its length (8 bytes, little-endian) and
// its bytes, then the encoded script.
#include "waypost/pac/startup_cache.h"

#include <endian.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace waypost::pac {

namespace {

constexpr char kMagic[] = "WPSC2\n";
constexpr size_t kMagicSize = sizeof kMagic - 1;
constexpr size_t kHeaderSize = kMagicSize + 16;
// Far above the ~300 KB the engine writes; a larger file is not ours.
constexpr size_t kMaxPayload = size_t{64} << 20;

void PutU64(uint8_t* out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t GetU64(const uint8_t* in) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | in[i];
  return v;
}

// Ours, and nobody else may change it.
bool Private(const struct stat& st) { return st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool MakePrivateDir(const std::string& dir) {
  if (mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return true;
  if (errno != ENOENT) return false;
  const size_t slash = dir.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return false;
  if (!MakePrivateDir(dir.substr(0, slash))) return false;
  return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

void PutField(std::vector<uint8_t>& out, std::string_view field) {
  uint8_t length[8];
  PutU64(length, field.size());
  out.insert(out.end(), length, length + 8);
  out.insert(out.end(), field.begin(), field.end());
}

// Reads one field at `*at` and says whether it is `expected`; moves past it.
bool FieldIs(const std::vector<uint8_t>& in, size_t* at, std::string_view expected) {
  if (in.size() - *at < 8) return false;
  const uint64_t length = GetU64(in.data() + *at);
  *at += 8;
  if (length != expected.size() || in.size() - *at < length) return false;
  const bool same = expected.empty() || std::memcmp(in.data() + *at, expected.data(), expected.size()) == 0;
  *at += expected.size();
  return same;
}

}  // namespace

uint64_t CacheChecksum(const void* data, size_t size) {
  // Each step, h = rotl((h ^ w) * odd, 31), is a bijection of h and of w:
  // one damaged word always changes its lane, and every later step keeps the
  // difference. Four lanes, since one multiply chain would be the limit.
  constexpr uint64_t kOdd = 0x9e3779b97f4a7c15ull;
  auto step = [](uint64_t h, uint64_t w) {
    const uint64_t m = (h ^ w) * kOdd;
    return (m << 31) | (m >> 33);
  };
  const auto* p = static_cast<const uint8_t*>(data);
  uint64_t lanes[4] = {0x243f6a8885a308d3ull, 0x13198a2e03707344ull, 0xa4093822299f31d0ull, 0x082efa98ec4e6c89ull};
  size_t at = 0;
  for (; size - at >= 32; at += 32) {
    for (int k = 0; k < 4; ++k) {
      uint64_t w;
      std::memcpy(&w, p + at + 8 * k, 8);
      lanes[k] = step(lanes[k], le64toh(w));
    }
  }
  uint64_t h = step(0, size);
  for (uint64_t lane : lanes) h = step(h, lane);
  for (; at < size; ++at) h = step(h, p[at]);
  return h;
}

uint64_t Fnv1a64(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i) {
    h ^= p[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

std::optional<std::string> StartupCacheDir() {
  if (const char* dir = std::getenv("WAYPOST_ENGINE_CACHE_DIR")) {
    if (dir[0] == '\0') return std::nullopt;
    return std::string(dir);
  }
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::string(xdg) + "/waypost-engine";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::string(home) + "/.cache/waypost-engine";
  }
  return std::nullopt;
}

namespace {

// Reads exactly `size` bytes into `out`; false at a short file or an error.
bool ReadExactly(int fd, uint8_t* out, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, out + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> ReadStartupCache(const std::string& dir, const std::string& name) {
  struct stat dir_st {};
  if (lstat(dir.c_str(), &dir_st) != 0 || !S_ISDIR(dir_st.st_mode) || !Private(dir_st)) return std::nullopt;
  const std::string path = dir + "/" + name;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::optional<std::vector<uint8_t>> result;
  struct stat st {};
  uint8_t header[kHeaderSize];
  // The payload is read straight into what is returned: the self-hosted code
  // is 270 KB, and a second buffer for the whole file cost a copy and its
  // page faults in every process's start.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && Private(st) && st.st_size >= static_cast<off_t>(kHeaderSize) &&
      static_cast<size_t>(st.st_size) - kHeaderSize <= kMaxPayload && ReadExactly(fd, header, kHeaderSize) &&
      std::memcmp(header, kMagic, kMagicSize) == 0) {
    const uint64_t length = GetU64(header + kMagicSize);
    const uint64_t checksum = GetU64(header + kMagicSize + 8);
    if (length == static_cast<size_t>(st.st_size) - kHeaderSize) {
      std::vector<uint8_t> payload(static_cast<size_t>(length));
      uint8_t past_end = 0;
      // A file that grew after the fstat is not the one that was checked.
      if (ReadExactly(fd, payload.data(), payload.size()) && read(fd, &past_end, 1) == 0 &&
          CacheChecksum(payload.data(), payload.size()) == checksum) {
        result = std::move(payload);
      }
    }
  }
  close(fd);
  return result;
}

bool WriteStartupCache(const std::string& dir, const std::string& name, const uint8_t* data, size_t size) {
  if (size > kMaxPayload || !MakePrivateDir(dir)) return false;
  struct stat dir_st {};
  if (lstat(dir.c_str(), &dir_st) != 0 || !S_ISDIR(dir_st.st_mode) || !Private(dir_st)) return false;
  std::string temp = dir + "/." + name + ".XXXXXX";
  const int fd = mkstemp(temp.data());  // mode 0600
  if (fd < 0) return false;
  uint8_t header[kHeaderSize];
  std::memcpy(header, kMagic, kMagicSize);
  PutU64(header + kMagicSize, size);
  PutU64(header + kMagicSize + 8, CacheChecksum(data, size));
  const bool written = WriteAll(fd, header, sizeof header) && WriteAll(fd, data, size);
  if (close(fd) != 0 || !written || std::rename(temp.c_str(), (dir + "/" + name).c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

std::optional<std::vector<uint8_t>> ReadKeptScript(const std::string& dir, const std::string& name,
                                                   const KeptScriptKey& key) {
  std::optional<std::vector<uint8_t>> payload = ReadStartupCache(dir, name);
  if (!payload) return std::nullopt;
  size_t at = 0;
  if (!FieldIs(*payload, &at, key.build) || !FieldIs(*payload, &at, key.path) || !FieldIs(*payload, &at, key.text) ||
      at == payload->size())
    return std::nullopt;
  payload->erase(payload->begin(), payload->begin() + static_cast<std::ptrdiff_t>(at));
  return payload;
}

bool WriteKeptScript(const std::string& dir, const std::string& name, const KeptScriptKey& key, const uint8_t* encoded,
                     size_t size) {
  if (size == 0 || size > kMaxPayload) return false;
  std::vector<uint8_t> payload;
  payload.reserve(24 + key.build.size() + key.path.size() + key.text.size() + size);
  PutField(payload, key.build);
  PutField(payload, key.path);
  PutField(payload, key.text);
  payload.insert(payload.end(), encoded, encoded + size);
  return WriteStartupCache(dir, name, payload.data(), payload.size());
}

}  // namespace waypost::pac
