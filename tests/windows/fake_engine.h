#pragma once
// Objects in the engine's place for tests of our own web view code, not of an engine: every method of
// the interface answers S_OK and writes nothing, but those given a function with on<&I::Method>(fn).
// Each method's slot comes from its member pointer (webview2_abi.h), the slots the ABI test checks
// against the SDK. x64 has one calling convention, in which the caller clears what it passed, so one
// stub serves every slot that has no function of its own.
#include <windows.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "webview2_abi.h"

namespace quorvel::testing {

template <class Member>
struct MemberOf;
template <class Class, class... Args>
struct MemberOf<HRESULT (Class::*)(Args...)> {
  using Function = std::function<HRESULT(Args...)>;
  template <class Object, auto Member>
  static HRESULT STDMETHODCALLTYPE thunk(Object* self, Args... args) {
    return (*static_cast<Function*>(self->owner->handler(*webview2_abi::slot_of(Member))))(args...);
  }
};

// One object answering as I (and as any interface also() adds), owned by the test: the count of its
// references is kept for the test to read, and the last Release frees nothing.
template <class I>
class Fake {
 public:
  // What a caller holds: the vtable first, as COM lays it out.
  struct Object {
    void* const* vtable;
    Fake* owner;
  };

  Fake() {
    table_.fill(reinterpret_cast<void*>(&answer_ok));
    table_[0] = reinterpret_cast<void*>(&query_interface);
    table_[1] = reinterpret_cast<void*>(&add_ref);
    table_[2] = reinterpret_cast<void*>(&release);
  }
  Fake(const Fake&) = delete;
  Fake& operator=(const Fake&) = delete;

  I* get() { return reinterpret_cast<I*>(&object_); }
  // Taken once for the caller, as a method that hands the object out does.
  I* handed_out() {
    ++references_;
    return get();
  }
  ULONG references() const { return references_; }
  void also(const IID& iid) { also_.push_back(iid); }

  // Member's own answer from now on.
  template <auto Member>
  void on(typename MemberOf<decltype(Member)>::Function fn) {
    const std::size_t slot = *webview2_abi::slot_of(Member);
    handlers_[slot] = std::make_shared<typename MemberOf<decltype(Member)>::Function>(std::move(fn));
    table_.at(slot) = reinterpret_cast<void*>(&MemberOf<decltype(Member)>::template thunk<Object, Member>);
  }

  void* handler(std::size_t slot) { return handlers_.at(slot).get(); }

 private:
  static HRESULT STDMETHODCALLTYPE answer_ok(Object*) { return S_OK; }
  static HRESULT STDMETHODCALLTYPE query_interface(Object* self, REFIID wanted, void** out) {
    Fake& fake = *self->owner;
    bool known = wanted == IID_IUnknown || wanted == I::iid;
    for (const IID& iid : fake.also_) known = known || wanted == iid;
    *out = known ? self : nullptr;
    if (!known) return E_NOINTERFACE;
    ++fake.references_;
    return S_OK;
  }
  static ULONG STDMETHODCALLTYPE add_ref(Object* self) { return ++self->owner->references_; }
  static ULONG STDMETHODCALLTYPE release(Object* self) { return --self->owner->references_; }

  std::array<void*, 64> table_{};  // more slots than any interface we use has
  Object object_{table_.data(), this};
  ULONG references_ = 1;  // the test's own
  std::vector<IID> also_;
  std::map<std::size_t, std::shared_ptr<void>> handlers_;
};

}  // namespace quorvel::testing
