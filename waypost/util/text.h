// Text: the library's reference-counted, copy-on-write string of 8-bit
// characters, with a printf-style Format.
//
// A Text holds one pointer, to the first character of its representation. The
// representation is one heap block: three 32-bit integers (capacity, refs,
// length) directly followed by the NUL-terminated characters. Copies share the
// block; a holder that changes a shared block first takes a private copy.
// Every empty Text shares one process-wide empty representation.
//
//   Text a("abc");     // capacity 5, length 3
//   Text b = a;        // shares a's block, refs 2
//   b += Text("x");    // b copies first: a still reads "abc"
#ifndef WAYPOST_UTIL_TEXT_H_
#define WAYPOST_UTIL_TEXT_H_

#include "waypost/export.h"

// Base whose only member is the virtual destructor.
class WAYPOST_EXPORT TextBase {
 public:
  virtual ~TextBase();
};

// Exported whole (its type information too): hosts hold and pass Text values.
class WAYPOST_EXPORT Text : public TextBase {
 public:
  // Shares the empty representation.
  Text();
  // A copy of `s`; a null `s` gives the empty text.
  Text(const char* s);  // NOLINT(google-explicit-constructor): used like a C string
  // Shares `other`'s representation; no characters are copied.
  Text(const Text& other);
  ~Text() override;

  Text& operator=(const Text& other);
  // Assigning the text's own Chars() changes nothing; null or "" empties the
  // text but keeps an unshared buffer.
  Text& operator=(const char* s);
  Text& operator+=(const Text& other);

  // Appends the first `count` characters of `s`; a negative count means all.
  void Append(const char* s, int count);
  // Number of characters; measured once and then cached.
  int Length() const;
  // Empties the text: keeps an unshared buffer, drops a shared one.
  void Empty();
  // Replaces the contents with the printf-style expansion. Returns false, and
  // leaves the text as it was, when no memory for the scratch buffer is left.
  bool Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The characters for reading; never null.
  const char* Chars() const;
  // The characters for writing, within the capacity, keeping a terminator.
  // The next Length() measures again.
  char* GetBuffer();

 private:
  friend struct TextTestAccess;

  WAYPOST_INTERNAL void Reserve(int length, bool keep);
  WAYPOST_INTERNAL void Detach();

  char* m_chars;
};

// `left` followed by `right`.
WAYPOST_EXPORT Text operator+(const char* left, const Text& right);

#endif  // WAYPOST_UTIL_TEXT_H_
