#include "bridge/updater_calls.h"

#include "bridge/facilities.h"

namespace quorvel::bridge {

namespace {

Result<std::vector<HttpHeader>> check_args(const nlohmann::json& args) {
  std::vector<HttpHeader> headers;
  const auto list = args.find("headers");
  if (list == args.end() || list->is_null()) return headers;
  if (!list->is_array()) return fail("`headers` must be a list of [name, value] pairs");
  for (const auto& pair : *list) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
      return fail("`headers` must be a list of [name, value] pairs");
    headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return headers;
}

struct DownloadArgs {
  ResourceId rid;
  std::uint32_t channel;
};

Result<DownloadArgs> download_args(const nlohmann::json& args) {
  auto rid = handle_arg(args, "pending update handle");
  if (!rid) return fail(std::move(rid.error()));
  const auto channel = args.find("channel");
  if (channel == args.end() || !channel->is_number_unsigned() || channel->get<std::uint64_t>() > UINT32_MAX)
    return fail("`channel` must be a channel id");
  return DownloadArgs{*rid, static_cast<std::uint32_t>(channel->get<std::uint64_t>())};
}

}  // namespace

std::vector<Operation> updater_operations(UpdaterCalls calls) {
  if (calls.packaged) {
    auto refused = [](std::string name) {
      const std::string refusal = name + " is not available: updates of this build come from the system's package manager";
      return operation(std::move(name), Thread::Loop, [refusal]() -> Result<> { return fail(refusal); });
    };
    return {refused("updater.check"), refused("updater.download_and_install")};
  }
  const Updater& updater = calls.updater;
  ToPage& page = calls.page;
  return {
      operation("updater.check", Thread::Pool, check_args,
                [&updater](std::vector<HttpHeader> headers) { return updater.check(std::move(headers)); }),
      operation("updater.download_and_install", Thread::Pool, download_args,
                [&updater, &page](DownloadArgs args) {
                  return updater.download_and_install(args.rid, [&](nlohmann::json event) {
                    page.send_to_channel(args.channel, std::move(event));
                  });
                }),
  };
}

}  // namespace quorvel::bridge
