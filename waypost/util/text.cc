// Text keeps its counts in the block in front of the characters so that a Text
// is a single pointer and copies are cheap. Reference counts change with atomic
// operations: detectors may run on several threads, and every empty Text in the
// process shares one representation.
#include "waypost/util/text.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "waypost/util/text_rep.h"

namespace {

// The empty representation lives in static storage with constant
// initialisation, so it exists before any static Text is constructed and after
// the last one is destroyed, in every module of the process. It is never freed.
struct EmptyBlock {
  TextRep header;
  char terminator;
};
static_assert(offsetof(EmptyBlock, terminator) == sizeof(TextRep), "characters follow the header");
EmptyBlock g_empty = {{1, 1, 0}, '\0'};

constexpr int kFirstFormatTry = 128;
// Largest character count a block may hold; keeps capacity arithmetic in range.
constexpr int64_t kMaxCapacity = std::numeric_limits<int32_t>::max() - 16;

TextRep* RepOf(char* chars) { return reinterpret_cast<TextRep*>(chars) - 1; }
char* CharsOf(TextRep* rep) { return reinterpret_cast<char*>(rep + 1); }
bool IsEmptyRep(const TextRep* rep) { return rep == &g_empty.header; }

bool PointsInto(const char* s, TextRep* rep) {
  const auto p = reinterpret_cast<uintptr_t>(s);
  const auto begin = reinterpret_cast<uintptr_t>(CharsOf(rep));
  return p >= begin && p < begin + static_cast<uintptr_t>(rep->capacity);
}

int LoadRefs(const TextRep* rep) { return __atomic_load_n(&rep->refs, __ATOMIC_ACQUIRE); }

char* ShareEmpty() {
  __atomic_add_fetch(&g_empty.header.refs, 1, __ATOMIC_RELAXED);
  return &g_empty.terminator;
}

// A new block with room for `capacity` bytes, refs 1, empty characters.
// Running out of memory here ends the process, as any allocation failure of
// the platform would.
TextRep* NewRep(int64_t capacity, int32_t length) {
  if (capacity < 1 || capacity > kMaxCapacity) std::abort();
  auto* rep = static_cast<TextRep*>(std::malloc(sizeof(TextRep) + static_cast<size_t>(capacity)));
  if (rep == nullptr) std::abort();
  rep->capacity = static_cast<int32_t>(capacity);
  rep->refs = 1;
  rep->length = length;
  CharsOf(rep)[0] = '\0';
  return rep;
}

void Release(TextRep* rep) {
  if (__atomic_sub_fetch(&rep->refs, 1, __ATOMIC_ACQ_REL) == 0 && !IsEmptyRep(rep)) std::free(rep);
}

int MeasureLength(TextRep* rep) {
  if (rep->length < 0) rep->length = static_cast<int32_t>(std::strlen(CharsOf(rep)));
  return rep->length;
}

}  // namespace

TextBase::~TextBase() = default;

const TextRep* TextTestAccess::EmptyRep() { return &g_empty.header; }

Text::Text() : m_chars(ShareEmpty()) {}

Text::Text(const char* s) : m_chars(nullptr) {
  if (s == nullptr) {
    m_chars = ShareEmpty();
    return;
  }
  const size_t n = std::strlen(s);
  if (static_cast<int64_t>(n) > kMaxCapacity - 2) std::abort();
  Reserve(static_cast<int>(n), false);
  std::memcpy(m_chars, s, n + 1);
  RepOf(m_chars)->length = static_cast<int32_t>(n);
}

Text::Text(const Text& other) : m_chars(other.m_chars) {
  __atomic_add_fetch(&RepOf(m_chars)->refs, 1, __ATOMIC_RELAXED);
}

Text::~Text() { Release(RepOf(m_chars)); }

Text& Text::operator=(const Text& other) {
  if (m_chars == other.m_chars) return *this;
  __atomic_add_fetch(&RepOf(other.m_chars)->refs, 1, __ATOMIC_RELAXED);
  Release(RepOf(m_chars));
  m_chars = other.m_chars;
  return *this;
}

Text& Text::operator=(const char* s) {
  if (s == m_chars) return *this;
  // `s` may point into this text's own block (past its start): keep the block
  // alive until the copy is done.
  Detach();
  if (s == nullptr || s[0] == '\0') {
    TextRep* rep = RepOf(m_chars);
    if (IsEmptyRep(rep)) return *this;  // only reachable if Detach kept it
    m_chars[0] = '\0';
    rep->length = 0;
    return *this;
  }
  const size_t n = std::strlen(s);
  if (static_cast<int64_t>(n) > kMaxCapacity - 2) std::abort();
  TextRep* rep = RepOf(m_chars);
  if (static_cast<int64_t>(n) + 1 <= rep->capacity && LoadRefs(rep) < 2) {
    std::memmove(m_chars, s, n + 1);
  } else {
    // A new block: `s` may lie inside the old one, which Reserve frees.
    Text keep;
    if (PointsInto(s, rep)) keep = *this;
    Reserve(static_cast<int>(n), false);
    std::memcpy(m_chars, s, n + 1);
  }
  RepOf(m_chars)->length = static_cast<int32_t>(n);
  return *this;
}

Text& Text::operator+=(const Text& other) {
  // Hold other's block: appending a text to itself must not free the source.
  Text source(other);
  Append(source.Chars(), source.Length());
  return *this;
}

void Text::Append(const char* s, int count) {
  if (s == nullptr) return;
  if (count < 0) {
    const size_t n = std::strlen(s);
    if (static_cast<int64_t>(n) > kMaxCapacity) std::abort();
    count = static_cast<int>(n);
  }
  if (count == 0) return;
  const int old_length = MeasureLength(RepOf(m_chars));
  const int64_t total = static_cast<int64_t>(old_length) + count;
  if (total > kMaxCapacity - 2) std::abort();
  // `s` may point into our own block, which Reserve may replace: keep it alive.
  Text keep;
  if (PointsInto(s, RepOf(m_chars))) keep = *this;
  Reserve(static_cast<int>(total), true);
  std::memmove(m_chars + old_length, s, static_cast<size_t>(count));
  m_chars[total] = '\0';
  RepOf(m_chars)->length = static_cast<int32_t>(total);
}

int Text::Length() const { return MeasureLength(RepOf(m_chars)); }

void Text::Empty() {
  TextRep* rep = RepOf(m_chars);
  if (LoadRefs(rep) < 2) {
    m_chars[0] = '\0';
    rep->length = 0;
    return;
  }
  if (IsEmptyRep(rep)) return;
  m_chars = ShareEmpty();
  Release(rep);
}

bool Text::Format(const char* format, ...) {
  size_t size = kFirstFormatTry;
  char* scratch = static_cast<char*>(std::malloc(size));
  if (scratch == nullptr) return false;
  for (;;) {
    va_list args;
    va_start(args, format);
    const int r = std::vsnprintf(scratch, size, format, args);
    va_end(args);
    if (r >= 0 && static_cast<size_t>(r) < size) break;
    // A negative result only says "did not fit"; otherwise it is the length.
    const size_t next = r < 0 ? size * 2 : static_cast<size_t>(r) + 1;
    if (next > static_cast<size_t>(kMaxCapacity)) {
      std::free(scratch);
      return false;
    }
    char* grown = static_cast<char*>(std::realloc(scratch, next));
    if (grown == nullptr) {
      std::free(scratch);
      return false;
    }
    scratch = grown;
    size = next;
  }
  const size_t n = std::strlen(scratch);
  Reserve(static_cast<int>(n), false);
  std::memcpy(m_chars, scratch, n + 1);
  RepOf(m_chars)->length = static_cast<int32_t>(n);
  std::free(scratch);
  return true;
}

const char* Text::Chars() const { return m_chars; }

char* Text::GetBuffer() {
  Detach();
  RepOf(m_chars)->length = -1;
  return m_chars;
}

void Text::Reserve(int length, bool keep) {
  if (m_chars == nullptr) {
    m_chars = CharsOf(NewRep(static_cast<int64_t>(length) + 2, 0));
    return;
  }
  TextRep* old = RepOf(m_chars);
  if (LoadRefs(old) < 2 && static_cast<int64_t>(length) + 1 <= old->capacity) return;
  const int64_t doubled = static_cast<int64_t>(old->capacity) * 2;
  const int64_t wanted = static_cast<int64_t>(length) + 2;
  int64_t capacity = doubled > wanted ? doubled : wanted;
  if (capacity > kMaxCapacity) capacity = wanted;
  TextRep* rep = NewRep(capacity, -1);
  if (keep) {
    const int old_length = MeasureLength(old);
    std::memcpy(CharsOf(rep), m_chars, static_cast<size_t>(old_length) + 1);
    rep->length = old_length;
  }
  m_chars = CharsOf(rep);
  Release(old);
}

void Text::Detach() {
  TextRep* old = RepOf(m_chars);
  if (LoadRefs(old) < 2) return;
  const int length = MeasureLength(old);
  TextRep* rep = NewRep(static_cast<int64_t>(length) + 1, length);
  std::memcpy(CharsOf(rep), m_chars, static_cast<size_t>(length) + 1);
  m_chars = CharsOf(rep);
  Release(old);
}

Text operator+(const char* left, const Text& right) {
  Text result(left);
  result += right;
  return result;
}
