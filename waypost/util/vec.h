// Vec<T>: the small growable array of the library's interface. Elements are
// constructed in place in raw storage; the capacity at least doubles on growth
// (1, 2, 4, 8, ...). Copying a whole Vec is not supported.
#ifndef WAYPOST_UTIL_VEC_H_
#define WAYPOST_UTIL_VEC_H_

#include <cstddef>
#include <new>
#include <type_traits>

template <typename T>
class Vec {
 public:
  Vec() = default;
  Vec(const Vec&) = delete;
  Vec& operator=(const Vec&) = delete;

  ~Vec() {
    if (count > 0) {
      for (int i = 0; i < count; ++i) data[i].~T();
    }
    if (capacity > 0) ::operator delete[](static_cast<void*>(data));
  }

  // Appends a copy of `item`.
  void Add(const T& item) {
    if (count >= capacity) {
      // `item` may be one of our own elements, which growing destroys.
      T keep(item);
      Reallocate(Max(count + 1, 2 * capacity), true);
      new (&data[count]) T(keep);
    } else {
      new (&data[count]) T(item);
    }
    ++count;
  }

  // The index at which element `i` stands, growing the array with
  // default-constructed elements (null for pointers) when `i` is past the end.
  // A negative `i` is taken as 0. The element is data[At(i)].
  int At(int i) {
    if (i < 0) i = 0;
    if (i < count) return i;
    if (i >= capacity) Reallocate(Max(i + 1, 2 * capacity), true);
    for (int k = count; k <= i; ++k) new (&data[k]) T();
    count = i + 1;
    return i;
  }

  // Moves the elements into storage for `newCapacity` elements. Without
  // `copy` the elements are dropped (count becomes 0); elements that do not
  // fit into a smaller capacity are dropped too.
  void Reallocate(int newCapacity, bool copy) {
    if (newCapacity < 0) newCapacity = 0;
    T* fresh = newCapacity > 0 ? static_cast<T*>(::operator new[](sizeof(T) * static_cast<size_t>(newCapacity)))
                               : nullptr;
    const int kept = copy ? Min(count, newCapacity) : 0;
    for (int i = 0; i < count; ++i) {
      if (i < kept) new (&fresh[i]) T(data[i]);
      data[i].~T();
    }
    count = kept;
    if (capacity > 0) ::operator delete[](static_cast<void*>(data));
    data = fresh;
    capacity = newCapacity;
  }

  T* data = nullptr;
  int count = 0;
  int capacity = 0;

 private:
  static int Max(int a, int b) { return a > b ? a : b; }
  static int Min(int a, int b) { return a < b ? a : b; }
};

#endif  // WAYPOST_UTIL_VEC_H_
