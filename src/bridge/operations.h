#pragma once
// The one table of what the page may call: each operation's name, how it runs, the reader that turns
// its JSON arguments into a typed value, and the handler of that value.
//
//   "cmd:<command>"           host commands: fail with a CommandError object or a refusal text
//   "<facility>.<operation>"  facilities: must be in the permission table; fail with a plain text
#include <expected>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/result.h"
#include "base/command_error.h"
#include "platform/platform.h"
#include "popup/popup.h"
#include "base/worker_pool.h"

namespace quorvel::bridge {

// A value already written as JSON text: large answers (pieces of an HTTP body) skip the JSON tree.
struct JsonText {
  std::string text;
};
using Value = std::variant<nlohmann::json, JsonText>;
// A command's own failure, or a plain text: the refusal of a call, or a facility's error.
using Failure = std::variant<CommandError, std::string>;
using Answer = std::expected<Value, Failure>;
using Reply = std::function<void(Answer)>;

// How an operation runs. Its answer always reaches the page from the loop thread.
enum class Thread {
  Loop,    // on the loop thread; an answer that comes later from another thread is posted to it
  Serial,  // on a worker, one at a time in the page's order, with the others of its kind (files, keyring)
  Pool,    // on a worker of its own, side by side with the rest: it blocks on the network
};

struct Operation {
  std::string name;
  Thread thread = Thread::Loop;
  // Reads the arguments (always an object) and hands what it read to the handler; answers once.
  std::function<void(const nlohmann::json& args, Reply reply)> run;
};

inline Answer failed(Failure failure) { return std::unexpected(std::move(failure)); }

// Any outcome as an answer: nothing becomes null, a value becomes JSON, a failure stays what it is.
template <class T, class E>
Answer answer_of(std::expected<T, E> outcome) {
  if (!outcome) return failed(std::move(outcome.error()));
  if constexpr (std::is_void_v<T>) return nlohmann::json(nullptr);
  else if constexpr (std::is_same_v<T, Value> || std::is_same_v<T, JsonText>) return Value(std::move(*outcome));
  else return nlohmann::json(std::move(*outcome));
}

namespace detail {

// A handler answers by returning an outcome, or, when it answers later, by taking the Reply too.
template <class Handle, class... Args>
void handle(const Handle& handler, Reply reply, Args&&... args) {
  if constexpr (std::is_invocable_v<const Handle&, Args..., Reply>)
    handler(std::forward<Args>(args)..., std::move(reply));
  else
    reply(answer_of(handler(std::forward<Args>(args)...)));
}

}  // namespace detail

// An operation whose reader turns the arguments into a value or a refusal text (a Result), handed to
// the handler when it reads.
template <class Read, class Handle>
Operation operation(std::string name, Thread thread, Read read, Handle handler) {
  return {std::move(name), thread, [read = std::move(read), handler = std::move(handler)](const nlohmann::json& json, Reply reply) {
            auto args = read(json);
            if (!args) return reply(failed(std::move(args.error())));
            detail::handle(handler, std::move(reply), std::move(*args));
          }};
}

// An operation that reads no arguments.
template <class Handle>
Operation operation(std::string name, Thread thread, Handle handler) {
  return {std::move(name), thread,
          [handler = std::move(handler)](const nlohmann::json&, Reply reply) { detail::handle(handler, std::move(reply)); }};
}

class Operations {
 public:
  // Serial operations run on the pool one at a time, in the page's order: a store.save must not
  // overtake the store.set before it.
  Operations(platform::EventLoop& loop, WorkerPool& workers) : loop_(loop), workers_(workers), serial_(workers) {}

  // Adds a module's operations; no name may be added twice.
  void add(std::vector<Operation> operations);

  // On the loop thread. Runs the named operation as its entry says and answers once on the loop
  // thread. A call it cannot run is answered with a refusal text: a command's arguments that are not
  // an object, a facility operation outside the permission table, a name with no operation, a call
  // that comes once the program is ending.
  void call(std::string_view name, nlohmann::json args, Reply reply) const;

  // Every name in the table, sorted.
  std::vector<std::string> names() const;

 private:
  platform::EventLoop& loop_;
  WorkerPool& workers_;
  mutable SerialQueue serial_;
  std::map<std::string, Operation, std::less<>> operations_;
};

}  // namespace quorvel::bridge
