#include "services/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "kill_during_saves.h"
#include "log_capture.h"
#include "platform/fake/fake_platform.h"
#include "platform/linux/file_key_protector.h"
#include "base/sealing.h"
#include "services/store_file.h"
#include "base/base64.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using testing::LogCapture;

using testing::read;
using testing::write;


json found(json value) { return json::array({std::move(value), true}); }
const json absent = json::array({nullptr, false});

// What the fake protector makes of a plain value, as the file holds it.
std::string sealed_text(platform::Protector& p, const std::string& plain) {
  return std::string(sealed_prefix) + to_base64(p.protect(plain).value());
}

class Store : public ::testing::Test {
 protected:
  fs::path dir() const { return log.root() / "config/com.quorvel.desktop"; }
  fs::path file(const std::string& name = "auth.json") const { return dir() / name; }
  std::vector<std::string> names_in_dir() const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir())) out.push_back(e.path().filename().string());
    return out;
  }

  ResourceId open(StoreService& service, const std::string& name = "auth.json") {
    auto id = service.open(name);
    EXPECT_TRUE(id.has_value()) << id.error();
    return id.value_or(0);
  }
  ResourceId open(const std::string& name = "auth.json") { return open(stores, name); }

  // What the next run of the program, with `key` as its protector, reads back from auth.json.
  void expect_tokens_of_next_run(platform::Protector& key, const std::string& access, const std::string& refresh) {
    ResourceTable next_table;
    StoreService next_run{paths, key, random, next_table};
    const auto reopened = open(next_run);
    EXPECT_EQ(next_run.get(reopened, "accessToken"), found(access));
    EXPECT_EQ(next_run.get(reopened, "refreshToken"), found(refresh));
  }
  json get(ResourceId id, const std::string& key) { return stores.get(id, key).value(); }
  void set(ResourceId id, const std::string& key, json value) { ASSERT_TRUE(stores.set(id, key, std::move(value))); }
  void save(ResourceId id) {
    auto saved = stores.save(id);
    ASSERT_TRUE(saved.has_value()) << saved.error();
  }

  LogCapture log;
  platform::fake::FakePaths paths{log.root()};
  platform::fake::FakeRandom random;
  platform::fake::FakeProtector protector;
  ResourceTable resources;
  StoreService stores{paths, protector, random, resources};
};

// ---- the writer's layout ----

struct LayoutCase {
  const char* name;
  json entries;
  std::string text;
};

TEST_F(Store, WritesTheExactLayout) {
  const std::vector<LayoutCase> cases = {
      {"empty", json::object(), "{}"},
      {"one member", {{"a", 1}}, "{\n  \"a\": 1\n}"},
      {"nesting and scalars",
       {{"o", {{"x", json::array({1, {{"y", json::array()}}})}, {"e", json::object()}}},
        {"n", nullptr},
        {"t", true},
        {"f", 1.5},
        {"neg", -3}},
       R"({
  "f": 1.5,
  "n": null,
  "neg": -3,
  "o": {
    "e": {},
    "x": [
      1,
      {
        "y": []
      }
    ]
  },
  "t": true
})"},
      {"escapes", {{"k\"\n", "\"\\\b\f\n\r\t\x01\x1f\x7f/é😀"}},
       "{\n  \"k\\\"\\n\": \"\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\x7f/é😀\"\n}"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string name = "layout" + std::to_string(i) + ".json";
    const auto id = open(name);
    for (const auto& [key, value] : c.entries.items()) set(id, key, value);
    save(id);
    EXPECT_EQ(read(file(name)), c.text);
  }
}

TEST_F(Store, DeletingEverythingAndSavingLeavesTwoCharacters) {
  write(file("prefs.json"), R"({"a": 1, "b": [2]})");
  const auto id = open("prefs.json");
  EXPECT_EQ(stores.remove(id, "a"), true);
  EXPECT_EQ(stores.remove(id, "b"), true);
  EXPECT_EQ(stores.remove(id, "b"), false);
  EXPECT_EQ(stores.remove(id, "never"), false);
  save(id);
  EXPECT_EQ(read(file("prefs.json")), "{}");
}

// ---- the reader ----

TEST_F(Store, AMissingFileOpensEmptyAndNothingIsCreatedUntilASave) {
  const auto id = open();
  EXPECT_EQ(get(id, "accessToken"), absent);
  EXPECT_EQ(get(id, "refreshToken"), absent);
  EXPECT_FALSE(fs::exists(dir()));
  save(id);
  EXPECT_EQ(read(file()), "{}");
}

TEST_F(Store, ReadsAnyObjectWithFreeWhiteSpaceAndKeepsEveryMember) {
  write(file("prefs.json"), " \r\n\t{\"a\" :[1,{\"b\":null}],\n\"c\":\"x\",\"d\":-0.25e1,\"e\":false}\n ");
  const auto id = open("prefs.json");
  EXPECT_EQ(get(id, "a"), found(json::array({1, {{"b", nullptr}}})));
  EXPECT_EQ(get(id, "c"), found("x"));
  EXPECT_EQ(get(id, "d"), found(-2.5));
  EXPECT_EQ(get(id, "e"), found(false));
  save(id);
  EXPECT_EQ(read(file("prefs.json")),
            "{\n  \"a\": [\n    1,\n    {\n      \"b\": null\n    }\n  ],\n  \"c\": \"x\",\n  \"d\": -2.5,\n  \"e\": false\n}");
}

TEST_F(Store, AFileThatIsNotAnObjectOpensEmptyUntouchedAndTheNextSaveReplacesIt) {
  const std::vector<std::string> contents = {
      "[]", "not json", "", "{\"a\": 1", "\"text\"", "null", "{\"a\": 1} trailing",
      std::string("{\"a\": 1}\0", 9), "\xff\xfe{}", "{\"a\": \"\xc3\"}",
  };
  for (std::size_t i = 0; i < contents.size(); ++i) {
    SCOPED_TRACE(::testing::PrintToString(contents[i]));
    const std::string name = "bad" + std::to_string(i) + ".json";
    write(file(name), contents[i]);
    const auto id = open(name);
    EXPECT_EQ(get(id, "a"), absent);
    EXPECT_EQ(read(file(name)), contents[i]);
    set(id, "k", "v");
    save(id);
    EXPECT_EQ(read(file(name)), "{\n  \"k\": \"v\"\n}");
  }
}

TEST_F(Store, AFolderInPlaceOfTheFileOpensEmptyAndTheSaveFailsWithTheSystemsText) {
  fs::create_directories(file() / "inside");
  const auto id = open();
  set(id, "k", 1);
  EXPECT_EQ(stores.save(id), fail("Is a directory"));
  EXPECT_TRUE(fs::is_directory(file() / "inside"));
  EXPECT_THAT(names_in_dir(), ::testing::ElementsAre("auth.json"));  // no temporary file left behind
}

TEST_F(Store, AFileInPlaceOfTheDataFolderFailsTheSaveAndKeepsTheEntries) {
  write(dir(), "a file, not a folder");
  const auto id = open();
  set(id, "k", 1);
  EXPECT_EQ(stores.save(id), fail("Not a directory"));
  EXPECT_EQ(read(dir()), "a file, not a folder");

  fs::remove(dir());
  save(id);
  EXPECT_EQ(read(file()), "{\n  \"k\": 1\n}");
}

TEST_F(Store, ASaveReplacesTheFileAndNeverRewritesItInPlace) {
  // A second name for the old file's bytes: writing in place would change them too.
  write(file(), R"({"keep": "old"})");
  fs::create_hard_link(file(), dir() / "old-bytes");
  const auto id = open();
  set(id, "keep", "new");
  save(id);
  EXPECT_EQ(read(file()), "{\n  \"keep\": \"new\"\n}");
  EXPECT_EQ(read(dir() / "old-bytes"), R"({"keep": "old"})");
  EXPECT_THAT(names_in_dir(), ::testing::UnorderedElementsAre("auth.json", "old-bytes"));
}

TEST_F(Store, AValueThatCannotBeWrittenFailsTheSaveAndLeavesTheFileAsItWas) {
  write(file("prefs.json"), R"({"a": 1})");
  const auto id = open("prefs.json");
  set(id, "bad", "\xff");
  const auto saved = stores.save(id);
  ASSERT_FALSE(saved.has_value());
  EXPECT_THAT(saved.error(), StartsWith("Failed to serialize store. [json.exception.type_error.316]"));
  EXPECT_EQ(read(file("prefs.json")), R"({"a": 1})");
  EXPECT_THAT(names_in_dir(), ::testing::ElementsAre("prefs.json"));
}

TEST_F(Store, ValuesNestedTooDeeplyAreRefusedWithoutACrash) {
  json deep = 1;
  for (std::size_t i = 0; i < store_file::max_depth; ++i) deep = json::array({std::move(deep)});
  const auto id = open("prefs.json");
  EXPECT_EQ(stores.set(id, "deep", deep), fail("The value is nested more than 511 levels deep."));

  const std::string nested(100000, '[');
  write(file("deep.json"), "{\"a\": " + nested + "}");
  EXPECT_EQ(get(open("deep.json"), "a"), absent);
}

TEST_F(Store, AFileIsOwnerOnlyWhateverTheUmask) {
  const mode_t before = ::umask(0);
  const auto id = open();
  set(id, "a", 1);
  save(id);
  ::umask(before);
  EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// ---- what killed saves leave ----

struct LeftoverCase {
  const char* name;
  bool removed;
};

TEST_F(Store, TheFirstOpeningRemovesOnlyTheTemporaryFilesOfItsOwnFile) {
  const std::vector<LeftoverCase> cases = {
      {".auth.json.0123456789abcdef.tmp", true},
      {".auth.json.ffffffffffffffff.tmp", true},
      {".auth.json.0123456789ABCDEF.tmp", false},   // the writer never uses capitals
      {".auth.json.0123456789abcde.tmp", false},    // 15 digits
      {".auth.json.0123456789abcdef0.tmp", false},  // 17 digits
      {".auth.json.0123456789abcdeg.tmp", false},
      {".auth.json.0123456789abcdef.tmp.bak", false},
      {"auth.json.0123456789abcdef.tmp", false},    // not hidden
      {".prefs.json.0123456789abcdef.tmp", false},  // another store's
      {".auth.json.tmp", false},
      {"notes.txt", false},
  };
  fs::create_directories(dir());
  for (const auto& c : cases) write(dir() / c.name, "left over");
  fs::create_directories(dir() / ".auth.json.1111111111111111.tmp");         // a folder of that name
  fs::create_symlink(dir() / "notes.txt", dir() / ".auth.json.2222222222222222.tmp");  // a link of that name
  write(file(), R"({"a": 1})");

  const auto id = open();
  EXPECT_EQ(get(id, "a"), found(1));
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir() / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(dir() / ".auth.json.1111111111111111.tmp"));
  EXPECT_TRUE(fs::is_symlink(dir() / ".auth.json.2222222222222222.tmp"));
  EXPECT_EQ(read(dir() / "notes.txt"), "left over");
}

TEST_F(Store, ASaveKilledAtAnyMomentLeavesTheOldOrTheNewFileAndTheNextOpeningNoLeftovers) {
  const testing::ScratchFolder scratch("store-kill");
  platform::fake::FakePaths memory_paths{scratch.path()};
  const fs::path auth_file = scratch.path() / "config/com.quorvel.desktop/auth.json";
  const std::string old_token = "old.access.token", new_token = "new.access.token";
  const auto saved_text = [&](const std::string& token) {
    ResourceTable table;
    StoreService service{memory_paths, protector, random, table};
    const auto id = open(service);
    EXPECT_TRUE(service.set(id, "accessToken", token));
    EXPECT_TRUE(service.set(id, "refreshToken", "refresh"));
    EXPECT_TRUE(service.save(id));
    return read(auth_file);
  };
  const std::string new_text = saved_text(new_token);
  const std::string old_text = saved_text(old_token);  // the file starts with the old tokens
  int olds = 0, news = 0, with_leftovers = 0;

  testing::kill_during_saves(
      100,
      [&](testing::Progress& progress) {
        Random& fresh = system_random();
        ResourceTable table;
        StoreService service{memory_paths, protector, fresh, table};
        const auto id = service.open("auth.json").value();
        for (bool now_new = true;; now_new = !now_new) {
          if (!service.set(id, "accessToken", now_new ? new_token : old_token) || !service.save(id)) return;
          progress.tick();
        }
      },
      [&](int) {
        const auto text = read(auth_file);
        ASSERT_TRUE(text == old_text || text == new_text) << ::testing::PrintToString(text);
        (text == old_text ? olds : news)++;
        if (!testing::leftovers_of(auth_file).empty()) ++with_leftovers;

        ResourceTable table;
        StoreService next_run{memory_paths, protector, random, table};
        const auto token = next_run.get(open(next_run), "accessToken");
        EXPECT_EQ(token, found(text == old_text ? old_token : new_token));
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(auth_file.parent_path())) names.push_back(entry.path().filename());
        EXPECT_THAT(names, ::testing::ElementsAre("auth.json"));
      });
  EXPECT_GT(olds, 0);
  EXPECT_GT(news, 0);
  std::printf("auth.json: %d kills left the old file, %d the new one, %d left a temporary file\n", olds, news,
              with_leftovers);
}

// ---- handles and names ----

TEST_F(Store, OpeningAFileAgainAnswersTheSameStoreWithoutReadingTheFile) {
  write(file(), R"({"a": 1})");
  const auto first = open("auth.json");
  write(file(), R"({"a": 2})");
  const auto again = open("auth.json");
  const auto dotted = open("./auth.json");
  EXPECT_EQ(again, first);
  EXPECT_EQ(dotted, first);
  EXPECT_EQ(get(again, "a"), found(1));
  set(first, "b", "through the first");
  EXPECT_EQ(get(again, "b"), found("through the first"));
  EXPECT_NE(open("other.json"), first);
}

TEST_F(Store, ConcurrentOpeningsOfOneFileMakeOneStore) {
  std::vector<std::jthread> threads;
  std::vector<ResourceId> ids(8);
  for (std::size_t i = 0; i < ids.size(); ++i)
    threads.emplace_back([&, i] {
      ids[i] = stores.open("auth.json").value();
      (void)stores.set(ids[i], "k" + std::to_string(i), static_cast<int>(i));
    });
  threads.clear();
  for (auto id : ids) EXPECT_EQ(id, ids[0]);
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(get(ids[0], "k" + std::to_string(i)), found(i));
  EXPECT_EQ(resources.size(), 1u);
}

TEST_F(Store, UnknownHandlesFailEveryOperationWithTheResourceText) {
  const auto other = resources.add(std::make_shared<int>(5));  // a resource, but not a store
  for (const ResourceId id : {ResourceId{42}, other}) {
    const auto text = "The resource id " + std::to_string(id) + " is invalid.";
    EXPECT_EQ(stores.get(id, "a"), fail(text));
    EXPECT_EQ(stores.set(id, "a", 1), fail(text));
    EXPECT_EQ(stores.remove(id, "a"), fail(text));
    EXPECT_EQ(stores.save(id), fail(text));
  }
}

TEST_F(Store, AHandleDroppedFromTheTableIsReplacedAndTheEntriesStay) {
  const auto id = open();
  set(id, "a", 1);
  ASSERT_TRUE(resources.remove(id));
  const auto again = open();
  EXPECT_NE(again, id);
  EXPECT_EQ(get(again, "a"), found(1));
}

TEST_F(Store, NamesOutsideTheDataFolderAreRefused) {
  using namespace std::string_literals;
  for (const auto& name : {""s, "/etc/passwd"s, "../auth.json"s, "sub/../../auth.json"s, "sub/"s, "."s, "sub/."s, "a\0b"s}) {
    SCOPED_TRACE(::testing::PrintToString(name));
    EXPECT_EQ(stores.open(name), fail("The store file name \"" + name + "\" is invalid."));
  }
  const auto id = open("sub/deeper/prefs.json");
  save(id);
  EXPECT_EQ(read(dir() / "sub/deeper/prefs.json"), "{}");
}

TEST(StoreNames, AreReadAsWindowsOpensThem) {
  struct Case {
    std::string name, seen;
  };
  const std::vector<Case> cases = {
      {"auth.json", "auth.json"},
      {"AUTH.JSON", "auth.json"},
      {"auth.json.", "auth.json"},
      {"Auth.Json .. ", "auth.json"},
      {"Sub\\Auth.json", "sub/auth.json"},
      {"sub./prefs.json", "sub/prefs.json"},
      {"../auth.json", "../auth.json"},  // still refused as climbing out
      {"auth.json::$DATA", ""},
      {"auth.json:hidden", ""},
      {"C:auth.json", ""},
      {"...", ""},
      {"sub/ /x.json", ""},
      {"caf\xc3\x89.json", "caf\xc3\x89.json"},  // beyond ASCII, as given
  };
  for (const auto& c : cases) EXPECT_EQ(store_name_as_windows_opens(c.name), c.seen) << c.name;
}

TEST_F(Store, SaveAllWritesEveryOpenStoreChangedOrNot) {
  write(file("unchanged.json"), R"({"u":1})");
  open("unchanged.json");
  const auto changed = open("auth.json");
  set(changed, "refreshToken", "r-1");
  write(dir() / "blocked", "");
  set(open("blocked/prefs.json"), "x", 1);  // cannot be saved; must not stop the others

  stores.save_all();

  EXPECT_EQ(read(file("unchanged.json")), "{\n  \"u\": 1\n}");
  EXPECT_EQ(read(file()), "{\n  \"refreshToken\": \"" + sealed_text(protector, "r-1") + "\"\n}");
}

// ---- credentials in auth.json ----

TEST_F(Store, TokensAreWrittenSealedAndReadBackPlain) {
  const auto id = open();
  set(id, "accessToken", "aaa.bbb.ccc");
  set(id, "refreshToken", "refresh-secret");
  set(id, "theme", "dark");
  save(id);

  EXPECT_EQ(read(file()), "{\n  \"accessToken\": \"" + sealed_text(protector, "aaa.bbb.ccc") +
                              "\",\n  \"refreshToken\": \"" + sealed_text(protector, "refresh-secret") +
                              "\",\n  \"theme\": \"dark\"\n}");
  EXPECT_EQ(get(id, "accessToken"), found("aaa.bbb.ccc"));  // memory keeps the plain value

  expect_tokens_of_next_run(protector, "aaa.bbb.ccc", "refresh-secret");
}

TEST_F(Store, OnlyTheTokensOfAuthJsonAreSealed) {
  for (const std::string name : {"other.json", "sub/auth.json"}) {
    const auto id = open(name);
    set(id, "accessToken", "a.b.c");
    save(id);
    EXPECT_EQ(read(dir() / name), "{\n  \"accessToken\": \"a.b.c\"\n}");
  }
  const auto id = open();
  set(id, "accessToken", 12);  // not a string: nothing to seal
  set(id, "idToken", "plain");
  save(id);
  EXPECT_EQ(read(file()), "{\n  \"accessToken\": 12,\n  \"idToken\": \"plain\"\n}");
}

TEST_F(Store, AnOlderPlainFileIsReadAndSealedAtTheNextSaveWithItsOtherMembers) {
  write(file(), R"({"accessToken": "old.plain.token", "refreshToken": "old-refresh", "extra": {"n": [1, 2]}})");
  const auto id = open();
  EXPECT_EQ(get(id, "accessToken"), found("old.plain.token"));
  EXPECT_EQ(get(id, "refreshToken"), found("old-refresh"));
  save(id);
  EXPECT_EQ(read(file()), "{\n  \"accessToken\": \"" + sealed_text(protector, "old.plain.token") +
                              "\",\n  \"extra\": {\n    \"n\": [\n      1,\n      2\n    ]\n  },\n"
                              "  \"refreshToken\": \"" + sealed_text(protector, "old-refresh") + "\"\n}");
}

TEST_F(Store, ASealedValueThatCannotBeOpenedIsHiddenButKeptInTheFile) {
  const auto unopenable = sealed_text(protector, "sealed.elsewhere.token");
  write(file(), R"({"accessToken": ")" + unopenable + R"(", "refreshToken": "qv1:not base64!"})");
  protector.fail_unprotect = "the key is gone";
  const auto id = open();
  EXPECT_EQ(get(id, "accessToken"), absent);
  EXPECT_EQ(get(id, "refreshToken"), absent);
  save(id);
  EXPECT_EQ(read(file()),
            "{\n  \"accessToken\": \"" + unopenable + "\",\n  \"refreshToken\": \"qv1:not base64!\"\n}");

  set(id, "accessToken", "new.token.value");
  EXPECT_EQ(stores.remove(id, "refreshToken"), true);
  save(id);
  EXPECT_EQ(read(file()), "{\n  \"accessToken\": \"" + sealed_text(protector, "new.token.value") + "\"\n}");
  EXPECT_THAT(log.messages(), Contains(StartsWith("Could not unprotect accessToken in ")));
}

TEST_F(Store, ATruncatedAuthFileOpensEmptyAndItsTokenStaysOutOfTheLog) {
  write(file(), "{\n  \"accessToken\": \"plain.secret.tok");  // cut off by an interrupted in-place write
  const auto id = open();
  EXPECT_EQ(get(id, "accessToken"), absent);
  EXPECT_THAT(log.messages(), Contains(HasSubstr("is not a JSON object, opening it empty: syntax error at byte ")));
  for (const auto& m : log.messages()) EXPECT_THAT(m, Not(HasSubstr("secret")));
}

TEST_F(Store, WhenSealingFailsNothingIsWrittenAndTheTokenStaysInMemory) {
  write(file(), "{}");
  const auto id = open();
  set(id, "accessToken", "never.in.clear");
  protector.fail_protect = "the keyring is locked";
  EXPECT_EQ(stores.save(id), fail("Failed to serialize store. Could not protect accessToken: the keyring is locked"));
  EXPECT_EQ(read(file()), "{}");
  EXPECT_THAT(names_in_dir(), ::testing::ElementsAre("auth.json"));
  EXPECT_EQ(get(id, "accessToken"), found("never.in.clear"));
}

TEST_F(Store, WithTheKeyFileProtectorNoTokenIsReadableInTheFile) {
  FileKeyProtector file_key{paths, random};
  ResourceTable table;
  StoreService service{paths, file_key, random, table};
  const auto id = open(service);
  ASSERT_TRUE(service.set(id, "accessToken", "eyJhbGciOi.eyJleHAiOjF9.c2lnbmF0dXJl"));
  ASSERT_TRUE(service.set(id, "refreshToken", "refresh-swordfish"));
  ASSERT_TRUE(service.save(id));

  const auto text = read(file());
  EXPECT_THAT(text, Not(HasSubstr("eyJ")));
  EXPECT_THAT(text, Not(HasSubstr("swordfish")));
  const auto stored = json::parse(text);
  for (const auto* key : {"accessToken", "refreshToken"}) {
    const auto sealed = from_base64(stored[key].get<std::string>().substr(sealed_prefix.size()));
    ASSERT_TRUE(sealed.has_value());
    EXPECT_THAT(*sealed, Not(HasSubstr("eyJ")));
    EXPECT_THAT(*sealed, Not(HasSubstr("swordfish")));
  }

  FileKeyProtector next_key{paths, random};
  expect_tokens_of_next_run(next_key, "eyJhbGciOi.eyJleHAiOjF9.c2lnbmF0dXJl", "refresh-swordfish");
}

// ---- outside JSON ----

TEST(StoreFile, ParserVectorsAreAcceptedRejectedOrSurvived) {
  const fs::path folder = fs::path(QUORVEL_SHARED_TESTDATA) / "json-parsing";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no shared JSON test vectors at " << folder;
  int accepted = 0, rejected = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const auto name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const auto parsed = store_file::parse(read(entry.path()));
    if (name.starts_with("y_")) {
      // Valid JSON: accepted, and kept when it is an object.
      if (!parsed) EXPECT_EQ(parsed.error(), store_file::not_an_object);
      else ++accepted;
    } else if (name.starts_with("n_")) {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_NE(parsed.error(), store_file::not_an_object);
      ++rejected;
    }
    // i_ files: either answer will do; getting here is the test.
  }
  EXPECT_GT(accepted, 0);
  EXPECT_GT(rejected, 0);
}

TEST_F(Store, ObjectVectorsSurviveOpenSaveAndReopen) {
  const fs::path folder = fs::path(QUORVEL_SHARED_TESTDATA) / "json-parsing";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no shared JSON test vectors at " << folder;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const auto name = entry.path().filename().string();
    const auto original = store_file::parse(read(entry.path()));
    if (!name.starts_with("y_") || !original) continue;
    SCOPED_TRACE(name);
    fs::create_directories(dir());
    fs::copy_file(entry.path(), file(name));
    save(open(name));
    const auto written = store_file::parse(read(file(name)));
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(json(*written), json(*original));
  }
}

}  // namespace
}  // namespace quorvel
