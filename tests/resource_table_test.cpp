#include "services/resource_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

struct Request {
  int n = 0;
};

TEST(ResourceTable, HandsOutDistinctIdsAndTheResourceOfEach) {
  ResourceTable table;
  auto first = std::make_shared<Request>(Request{1});
  const auto a = table.add(first);
  const auto b = table.add(std::make_shared<Request>(Request{2}));
  const auto c = table.add(std::make_shared<std::string>("body"));
  EXPECT_NE(a, 0u);
  EXPECT_EQ(std::set<ResourceId>({a, b, c}).size(), 3u);
  EXPECT_EQ(table.get<Request>(a).value(), first);
  EXPECT_EQ(table.get<Request>(b).value()->n, 2);
  EXPECT_EQ(*table.get<std::string>(c).value(), "body");
}

TEST(ResourceTable, UnknownRemovedAndWrongKindIdsAreInvalid) {
  ResourceTable table;
  const auto id = table.add(std::make_shared<Request>());
  EXPECT_EQ(table.get<std::string>(id), fail("The resource id " + std::to_string(id) + " is invalid."));
  EXPECT_EQ(table.get<Request>(0), fail("The resource id 0 is invalid."));
  EXPECT_EQ(table.get<Request>(4294967295u), fail("The resource id 4294967295 is invalid."));

  auto held = table.get<Request>(id).value();
  ASSERT_TRUE(table.remove(id));
  EXPECT_EQ(table.get<Request>(id), fail("The resource id " + std::to_string(id) + " is invalid."));
  EXPECT_EQ(table.remove(id), fail("The resource id " + std::to_string(id) + " is invalid."));
  EXPECT_EQ(held.use_count(), 1);  // the holder keeps it alive, the table does not
  EXPECT_NE(table.add(std::make_shared<Request>()), id);  // ids are not reused
}

TEST(ResourceTable, AddsFromManyThreadsGetDistinctIds) {
  ResourceTable table;
  constexpr int threads = 8, each = 500;
  std::vector<std::vector<ResourceId>> ids(threads);
  {
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t)
      workers.emplace_back([&, t] {
        for (int i = 0; i < each; ++i) ids[t].push_back(table.add(std::make_shared<Request>(Request{i})));
      });
  }
  std::set<ResourceId> all;
  for (const auto& v : ids) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), std::size_t{threads * each});
  EXPECT_EQ(table.size(), std::size_t{threads * each});
}

}  // namespace
}  // namespace quorvel
