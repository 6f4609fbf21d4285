#include "bridge/operations.h"

#include "base/log.h"
#include "bridge/policy.h"

namespace quorvel::bridge {

namespace {

constexpr std::string_view kCommandPrefix = "cmd:";

// Refuses what the table cannot run, in the order the page has always been told: the shape of a
// command's arguments before its name, the permission table before a facility's operation.
std::optional<std::string> refused(std::string_view name, const nlohmann::json& args, const Operation* operation) {
  if (name.starts_with(kCommandPrefix)) {
    const std::string command(name.substr(kCommandPrefix.size()));
    if (!args.is_null() && !args.is_object()) return "invalid args for command `" + command + "`: expected an object";
    if (!operation) return "command " + command + " not found";
  } else {
    if (!policy::permitted(name)) return std::string(name) + " not allowed by ACL";
    if (!operation) return std::string(name) + " is not available yet";
  }
  return std::nullopt;
}

constexpr std::string_view kEnding = "the program is ending";

}  // namespace

void Operations::add(std::vector<Operation> operations) {
  for (auto& operation : operations) {
    const std::string name = operation.name;
    if (!operations_.try_emplace(name, std::move(operation)).second) QUORVEL_FATAL("Two operations are named " + name);
  }
}

void Operations::call(std::string_view name, nlohmann::json args, Reply reply) const {
  const auto found = operations_.find(name);
  const Operation* operation = found == operations_.end() ? nullptr : &found->second;
  if (auto why = refused(name, args, operation)) return reply(failed(std::move(*why)));
  if (!args.is_object()) args = nlohmann::json::object();

  auto& loop = loop_;
  if (operation->thread == Thread::Loop) {
    return operation->run(args, [&loop, reply = std::move(reply)](Answer answer) {
      if (loop.on_loop_thread()) return reply(std::move(answer));
      loop.post([reply, answer = std::move(answer)]() mutable { reply(std::move(answer)); });
    });
  }
  auto task = [operation, &loop, args = std::move(args), reply] {
    operation->run(args, [&loop, reply](Answer answer) {
      loop.post([reply, answer = std::move(answer)]() mutable { reply(std::move(answer)); });
    });
  };
  const bool queued = operation->thread == Thread::Serial ? serial_.post(std::move(task)) : workers_.post(std::move(task));
  if (!queued) reply(failed(std::string(kEnding)));
}

std::vector<std::string> Operations::names() const {
  std::vector<std::string> names;
  for (const auto& [name, operation] : operations_) names.push_back(name);
  return names;
}

}  // namespace quorvel::bridge
