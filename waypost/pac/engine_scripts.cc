// Compiled scripts: each thread's cache of stencils, the encoded forms the
// threads share, and the prelude kept on disk for the next process. See
// engine_thread.h for the model and engine_process.h for the other files.
#include <js/CompilationAndEvaluation.h>
#include <js/CompileOptions.h>
#include <js/SourceText.h>
#include <js/Transcoding.h>
#include <mozilla/Utf8.h>

#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include "waypost/pac/engine_process.h"
#include "waypost/pac/engine_thread.h"
#include "waypost/pac/script_file.h"
#include "waypost/pac/startup_cache.h"

namespace waypost::pac {

using engine::CacheFileName;
using engine::EngineBuildId;
using engine::LibraryFileId;

namespace {

// Compiled scripts kept per thread; downloads get new file names, so this
// bounds the cache's memory.
constexpr size_t kMaxCachedStencils = 16;

// What shapes a compiled script besides its text: the engine build, and our
// own code, which sets the compile options (ScriptCompileOptions); a new
// build of either compiles the prelude again.
const std::string& KeptScriptBuild() {
  static const std::string id =
      "kept-script-1;" + EngineBuildId() + ";module" + LibraryFileId(reinterpret_cast<void*>(&ScriptCompileOptions));
  return id;
}

// The prelude kept compiled: one entry, replaced when the prelude (or the
// module) changes, so the folder holds one per engine build.
std::string KeptPreludeName() { return CacheFileName("prelude"); }

// Compiled scripts shared between the threads' contexts. A stencil belongs to
// the runtime that compiled it, and each thread has a runtime of its own; its
// encoded form is plain bytes, which any thread decodes in a fraction of a
// compile (the prelude and a small script: 0.2 M instructions to decode
// against 4 M to compile), so a new detector on a new thread compiles
// nothing that another thread compiled already. Entries are stamped like the
// per-thread ones and checked the same way before they are used.
struct SharedScript {
  std::string path;
  FileStamp stamp;
  std::shared_ptr<const JS::TranscodeBuffer> bytes;
};
std::mutex g_shared_scripts_mutex;         // guards g_shared_scripts
std::list<SharedScript> g_shared_scripts;  // most recently used first

// The encoded form of `path`, if some thread compiled the file as it is now.
std::shared_ptr<const JS::TranscodeBuffer> FindSharedScript(const std::string& path, const ScriptFileStamp& now,
                                                            FileStamp* stamp) {
  std::lock_guard<std::mutex> lock(g_shared_scripts_mutex);
  for (auto it = g_shared_scripts.begin(); it != g_shared_scripts.end(); ++it) {
    if (it->path != path) continue;
    if (!it->stamp.Unchanged(path, now)) {
      g_shared_scripts.erase(it);
      return nullptr;
    }
    g_shared_scripts.splice(g_shared_scripts.begin(), g_shared_scripts, it);
    *stamp = it->stamp;
    return it->bytes;
  }
  return nullptr;
}

// The encoded form of `stencil`; null for what cannot be encoded (asm.js),
// which each thread then compiles itself.
std::shared_ptr<const JS::TranscodeBuffer> EncodeScript(JSContext* cx, JS::Stencil* stencil) {
  auto bytes = std::make_shared<JS::TranscodeBuffer>();
  if (JS::EncodeStencil(cx, stencil, *bytes) != JS::TranscodeResult::Ok) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  return bytes;
}

// A stencil decoded from `bytes` into the runtime of `cx`; null (nothing
// pending) when the engine refuses them.
RefPtr<JS::Stencil> DecodeScript(JSContext* cx, const JS::CompileOptions& options, const JS::TranscodeBuffer& bytes) {
  JS::Stencil* decoded = nullptr;
  const JS::TranscodeRange range(bytes.begin(), bytes.length());
  if (JS::DecodeStencil(cx, JS::DecodeOptions(options), range, &decoded) != JS::TranscodeResult::Ok ||
      decoded == nullptr) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  return already_AddRefed<JS::Stencil>(decoded);
}

void ShareScript(const std::string& path, const FileStamp& stamp, std::shared_ptr<const JS::TranscodeBuffer> bytes) {
  std::lock_guard<std::mutex> lock(g_shared_scripts_mutex);
  for (auto it = g_shared_scripts.begin(); it != g_shared_scripts.end(); ++it) {
    if (it->path == path) {
      g_shared_scripts.erase(it);
      break;
    }
  }
  g_shared_scripts.push_front(SharedScript{path, stamp, std::move(bytes)});
  if (g_shared_scripts.size() > kMaxCachedStencils) g_shared_scripts.pop_back();
}

}  // namespace

RefPtr<JS::Stencil> ThreadEngine::StencilForFile(const std::string& path, int* read_error, bool keep_on_disk) {
  *read_error = 0;
  const std::optional<ScriptFileStamp> stamp = StampScriptFile(path, read_error);
  if (!stamp) return nullptr;
  for (auto it = m_stencils.begin(); it != m_stencils.end(); ++it) {
    if (it->path != path) continue;
    if (it->stamp.Unchanged(path, *stamp)) {
      m_stencils.splice(m_stencils.begin(), m_stencils, it);
      return m_stencils.front().stencil;
    }
    m_stencils.erase(it);
    break;
  }

  JS::CompileOptions options(m_cx);
  ScriptCompileOptions(options, path);
  FileStamp shared_stamp;
  if (std::shared_ptr<const JS::TranscodeBuffer> bytes = FindSharedScript(path, *stamp, &shared_stamp)) {
    if (RefPtr<JS::Stencil> stencil = DecodeScript(m_cx, options, *bytes)) {
      KeepStencil(path, std::move(shared_stamp), stencil);
      return stencil;
    }
    // Compiled here instead.
  }

  const std::optional<std::string> text = ReadScriptFile(path, *stamp, read_error);
  if (!text) return nullptr;

  // On disk the key is the whole text, read above: nothing on disk is
  // trusted to tell that the file is unchanged.
  const std::optional<std::string> cache_dir = keep_on_disk ? StartupCacheDir() : std::nullopt;
  const KeptScriptKey key{KeptScriptBuild(), path, *text};
  if (cache_dir) {
    if (std::optional<std::vector<uint8_t>> kept = ReadKeptScript(*cache_dir, KeptPreludeName(), key)) {
      // The engine wants its input aligned, as a fresh buffer is.
      auto bytes = std::make_shared<JS::TranscodeBuffer>();
      if (bytes->append(kept->data(), kept->size())) {
        if (RefPtr<JS::Stencil> stencil = DecodeScript(m_cx, options, *bytes)) {
          const FileStamp decoded = FileStamp::Take(*stamp, *text);
          ShareScript(path, decoded, std::move(bytes));
          KeepStencil(path, decoded, stencil);
          return stencil;
        }
      }
      // Compiled and kept again below.
    }
  }

  RefPtr<JS::Stencil> stencil;
  if (mozilla::IsUtf8(mozilla::Span<const char>(text->data(), text->size()))) {
    JS::SourceText<mozilla::Utf8Unit> source;
    if (!source.init(m_cx, text->data(), text->size(), JS::SourceOwnership::Borrowed)) return nullptr;
    stencil = JS::CompileGlobalScriptToStencil(m_cx, options, source);
  } else {
    const std::u16string wide = WidenLatin1(*text);
    JS::SourceText<char16_t> source;
    if (!source.init(m_cx, wide.data(), wide.size(), JS::SourceOwnership::Borrowed)) return nullptr;
    stencil = JS::CompileGlobalScriptToStencil(m_cx, options, source);
  }
  if (!stencil) return nullptr;
  const FileStamp compiled = FileStamp::Take(*stamp, *text);
  if (std::shared_ptr<const JS::TranscodeBuffer> bytes = EncodeScript(m_cx, stencil)) {
    // For the next process; a cache that cannot be written is not needed.
    if (cache_dir) (void)WriteKeptScript(*cache_dir, KeptPreludeName(), key, bytes->begin(), bytes->length());
    ShareScript(path, compiled, std::move(bytes));
  }
  KeepStencil(path, compiled, stencil);
  return stencil;
}

void ThreadEngine::KeepStencil(const std::string& path, FileStamp stamp, RefPtr<JS::Stencil> stencil) {
  m_stencils.push_front(CachedStencil{path, std::move(stamp), std::move(stencil)});
  if (m_stencils.size() > kMaxCachedStencils) m_stencils.pop_back();
}

void ScriptCompileOptions(JS::CompileOptions& options, const std::string& path) {
  // Every function compiled up front: the compiled form is cached and
  // instantiated at every start, so no start pays for lazy compilation again.
  options.setFileAndLine(path.c_str(), 1).setNoScriptRval(true).setForceFullParse();
}

}  // namespace waypost::pac
