#pragma once
// Holding COM objects and implementing the one-method handler interfaces the web view takes.
#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "base/log.h"

namespace quorvel::platform::win32 {

// One reference to a COM object, released with it.
template <class T>
class Com {
 public:
  Com() = default;
  explicit Com(T* adopted) : object_(adopted) {}
  static Com retain(T* object) {
    if (object) object->AddRef();
    return Com(object);
  }
  Com(Com&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Com& operator=(Com&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() { reset(); }

  T* operator->() const { return object_; }
  T* get() const { return object_; }
  T** put() {
    reset();
    return &object_;
  }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() {
    if (object_) object_->Release();
    object_ = nullptr;
  }

 private:
  T* object_ = nullptr;
};

// A handler the engine calls: one function behind the interface's Invoke. No exception unwinds into
// the engine's frames, which were not built for ours: one that leaves the function is logged and the
// engine told E_UNEXPECTED.
template <class Interface, class... Args>
class Callback final : public Interface {
 public:
  explicit Callback(std::function<HRESULT(Args...)> fn) : fn_(std::move(fn)) {}
  static Com<Interface> make(std::function<HRESULT(Args...)> fn) { return Com<Interface>(new Callback(std::move(fn))); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID wanted, void** out) override {
    if (!out) return E_POINTER;
    if (wanted == IID_IUnknown || wanted == Interface::iid) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    try {
      return fn_(args...);
    } catch (const std::exception& failure) {
      log::error("window", std::string("A web view handler failed: ") + failure.what());
    } catch (...) {
      log::error("window", "A web view handler failed: an exception of unknown type");
    }
    return E_UNEXPECTED;
  }

 private:
  std::atomic<ULONG> references_{1};
  std::function<HRESULT(Args...)> fn_;
};

}  // namespace quorvel::platform::win32
