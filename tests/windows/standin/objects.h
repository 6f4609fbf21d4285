#pragma once
// The stand-in engine's COM objects: honest reference counts, and a ledger of every object alive, so
// that a test of the host finds a reference it keeps too long (a leak) or gives back once too often.
//
// An object whose last reference is released gives back what it holds but keeps its memory and its
// methods: a later call on it, or a Release too many, is counted instead of corrupting the process.
// The ledger is read by the driver (`counts`).
#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

namespace quorvel::standin {

// HRESULT_FROM_WIN32(ERROR_INVALID_STATE): what a closed web view answers.
inline constexpr HRESULT kClosed = static_cast<HRESULT>(0x8007139F);

// What the stand-in hands out, by kind; the ledger counts each kind.
enum class Kind {
  Environment,
  Controller,
  WebView,
  Settings,
  Request,
  Response,
  NavigationStartingArgs,
  NavigationCompletedArgs,
  ContentLoadingArgs,
  WebMessageArgs,
  ResourceRequestedArgs,
  NewWindowArgs,
  Count
};

class Ledger {
 public:
  static void born(Kind kind);
  static void died(Kind kind);
  // A Release on an object with no reference left, and a call into such an object.
  static void over_released(Kind kind);
  static void used_after_release(Kind kind);
  // References the engine holds on objects handed to it: handlers, streams, responses.
  static void took_reference();
  static void gave_reference();
  // An exception that left one of the host's handlers into the stand-in's frames.
  static void exception_from_host();
  static nlohmann::json report();
};

// A property's value for the caller, while the object answers at all.
template <class Out, class Value>
HRESULT give_if(bool usable, Out* out, Value value) {
  if (!usable) return kClosed;
  if (!out) return E_POINTER;
  *out = static_cast<Out>(value);
  return S_OK;
}

// An object for the caller, with a reference of its own; none for no object.
template <class Out, class Given>
HRESULT give_reference_if(bool usable, Out** out, Given* object) {
  if (!usable) return kClosed;
  if (!out) return E_POINTER;
  if (object) object->AddRef();
  *out = object;
  return S_OK;
}

// The IUnknown of one of the stand-in's objects, whose class implements Interface (and, through it,
// the interfaces Interface derives from, which answers() names).
template <class Interface>
class Object : public Interface {
 public:
  explicit Object(Kind kind) : kind_(kind) { Ledger::born(kind); }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID wanted, void** out) override {
    if (!out) return E_POINTER;
    if (wanted == IID_IUnknown || wanted == Interface::iid || answers(wanted)) {
      AddRef();
      *out = static_cast<Interface*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    if (references_ <= 0) {
      Ledger::used_after_release(kind_);
      return 0;
    }
    return static_cast<ULONG>(++references_);
  }
  ULONG STDMETHODCALLTYPE Release() override {
    if (references_ <= 0) {
      Ledger::over_released(kind_);
      return 0;
    }
    const long left = --references_;
    if (left == 0) {
      Ledger::died(kind_);
      let_go();
    }
    return static_cast<ULONG>(left);
  }

 protected:
  // Gives back every reference the object holds, once its own count has reached 0.
  virtual void let_go() {}
  // Further interfaces the object's class implements: the bases of a derived interface.
  virtual bool answers(REFIID) const { return false; }
  // False, and counted, when the object is called after its last reference went.
  bool alive() const {
    if (references_ > 0) return true;
    Ledger::used_after_release(kind_);
    return false;
  }
  // A property's value for the caller.
  template <class Out, class Value>
  HRESULT give(Out* out, Value value) const {
    return give_if(alive(), out, value);
  }
  template <class Out, class Given>
  HRESULT give_reference(Out** out, Given* object) const {
    return give_reference_if(alive(), out, object);
  }

 private:
  const Kind kind_;
  std::atomic<long> references_{1};
};

// One reference the engine holds on an object it was handed, counted in the ledger.
template <class T>
class Held {
 public:
  Held() = default;
  explicit Held(T* object) : object_(object) {
    if (object_) {
      object_->AddRef();
      Ledger::took_reference();
    }
  }
  Held(const Held& other) : Held(other.object_) {}
  Held& operator=(const Held& other) {
    if (this != &other) {
      reset();
      object_ = other.object_;
      if (object_) {
        object_->AddRef();
        Ledger::took_reference();
      }
    }
    return *this;
  }
  ~Held() { reset(); }
  void reset() {
    if (!object_) return;
    std::exchange(object_, nullptr)->Release();
    Ledger::gave_reference();
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// Calls one of the host's handlers. An exception that leaves it stops here, counted, instead of
// unwinding through the engine's frames.
template <class Handler, class... Args>
HRESULT call_host(Handler* handler, Args... args) {
  try {
    return handler->Invoke(args...);
  } catch (...) {
    Ledger::exception_from_host();
    return E_UNEXPECTED;
  }
}

// A text for the caller, who frees it with CoTaskMemFree, as every string the engine returns.
HRESULT give_text(std::wstring_view text, LPWSTR* out);

// A method the host does not call: it answers as the engine answers what it does not offer.
#define STANDIN_NOT_IMPLEMENTED(signature) \
  HRESULT STDMETHODCALLTYPE signature override { return E_NOTIMPL; }

}  // namespace quorvel::standin
