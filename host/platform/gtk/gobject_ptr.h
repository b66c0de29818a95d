/*
 * Holds one GObject reference: adopting a raw pointer takes no new reference, ref() adds one for a
 * borrowed pointer, copies add one, moves transfer it, and destruction drops it.
 */
#pragma once

#include <glib-object.h>

#include <utility>

namespace tulvar::platform::gtk {

// Owns one reference of a GObject.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  explicit GObjectPtr(T* adopted) : ptr_(adopted) {}
  GObjectPtr(const GObjectPtr& o) : ptr_(o.ptr_) {
    if (ptr_) g_object_ref(ptr_);
  }
  GObjectPtr(GObjectPtr&& o) noexcept : ptr_(std::exchange(o.ptr_, nullptr)) {}
  // Takes its argument by value, so one operator serves copy and move; the old pointer ends up in
  // o and is released when o is destroyed.
  GObjectPtr& operator=(GObjectPtr o) noexcept {
    std::swap(ptr_, o.ptr_);
    return *this;
  }
  ~GObjectPtr() {
    if (ptr_) g_object_unref(ptr_);
  }
  static GObjectPtr ref(T* borrowed) {
    if (borrowed) g_object_ref(borrowed);
    return GObjectPtr(borrowed);
  }
  T* get() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  T* ptr_ = nullptr;
};

}  // namespace tulvar::platform::gtk
