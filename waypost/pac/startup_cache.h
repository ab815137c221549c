// The engine's start-up cache on disk: the serialised self-hosted code that
// every new engine context would otherwise compile (about 13 ms), and the
// compiled prelude (the library's own script, compiled by every process's
// first script), so that a process's first script starts sooner. Plain bytes
// here; the engine side is in engine_thread.cc.
//
// The file lives in the user's own cache folder and is used only when the
// folder and file belong to the user and nobody else may write them, and when
// its length and checksum match: a damaged file is never handed to the
// engine, which does not check its input itself.
#ifndef WAYPOST_PAC_STARTUP_CACHE_H_
#define WAYPOST_PAC_STARTUP_CACHE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace waypost::pac {

// The cache folder: WAYPOST_ENGINE_CACHE_DIR when set (set but empty turns
// the cache off), else $XDG_CACHE_HOME/waypost-engine, else
// $HOME/.cache/waypost-engine; nullopt when there is none. A folder that is a
// symbolic link is not used.
std::optional<std::string> StartupCacheDir();

// The payload of `dir`/`name`, or nullopt when the file is missing, not the
// user's, writable by others, in a folder writable by others, cut short or
// damaged.
std::optional<std::vector<uint8_t>> ReadStartupCache(const std::string& dir, const std::string& name);

// Writes `dir`/`name` whole or not at all (a private temporary file renamed
// into place), making `dir` (mode 0700) and its parent when missing. False on
// any failure; a cache that cannot be written is simply not used.
bool WriteStartupCache(const std::string& dir, const std::string& name, const uint8_t* data, size_t size);

// What a compiled script kept in the cache was made from: the engine build
// (and whatever else shapes the compiled form), the file's path and its whole
// content. An entry is used only when all three are the same, byte for byte:
// a file's times can repeat across a change, its content cannot.
struct KeptScriptKey {
  std::string_view build;
  std::string_view path;
  std::string_view text;
};

// The encoded script kept in `dir`/`name` for exactly `key`; nullopt when
// the file is not usable (see ReadStartupCache) or was kept for anything
// else: another build, another file, other content.
std::optional<std::vector<uint8_t>> ReadKeptScript(const std::string& dir, const std::string& name,
                                                   const KeptScriptKey& key);

// Keeps `encoded` for `key` in `dir`/`name`, replacing what the file held
// (one entry a file, so the folder does not grow with every change of the
// script). As WriteStartupCache.
bool WriteKeptScript(const std::string& dir, const std::string& name, const KeptScriptKey& key, const uint8_t* encoded,
                     size_t size);

// FNV-1a, 64 bits: names cache files after the engine build.
uint64_t Fnv1a64(const void* data, size_t size);

// The checksum of a cache file's payload: any one damaged byte or 8-byte word
// changes it. Against damage, not against someone who may write the file (the
// ownership and permission checks are for that); a word at a time, since a
// byte-wise hash spent 2.2 M instructions, a fifth of the process's first
// answer, on the 270 KB of self-hosted code.
uint64_t CacheChecksum(const void* data, size_t size);

}  // namespace waypost::pac

#endif  // WAYPOST_PAC_STARTUP_CACHE_H_
