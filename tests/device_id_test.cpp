#include "device_id.h"
#include "base/path_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files.h"
#if QUORVEL_POSIX_FILES
#include "kill_during_saves.h"
#endif
#include "log_capture.h"
#include "owner_only.h"
#include "platform/fake/fake_platform.h"
#include "base/atomic_file.h"
#include "base/text.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::LogCapture;
using testing::LogRecord;

constexpr const char* target = "command.get_device_id";

using testing::read;
using testing::write;


std::string unreadable_warning(const std::string& path) {
  return "Failed to read device id file " + path + ": the file is not valid UTF-8 text";
}

std::string layout(const std::string& id) { return "{\n  \"deviceId\": \"" + id + "\"\n}"; }

bool looks_like_v4(const std::string& id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (id[i] == '-')) return false;
    if (!dash && std::string_view("0123456789abcdef").find(id[i]) == std::string_view::npos) return false;
  }
  return id[14] == '4' && std::string_view("89ab").find(id[19]) != std::string_view::npos;
}

class DeviceId : public ::testing::Test {
 protected:
  fs::path dir() const { return log.root() / "config" / "com.quorvel.desktop"; }
  fs::path file() const { return dir() / "device.json"; }
  std::string path() const { return utf8(file()); }
  std::vector<fs::path> entries() const {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(dir())) out.push_back(e.path().filename());
    return out;
  }
  std::expected<std::string, CommandError> call() { return get_device_id(paths, random); }

  LogCapture log;
  platform::fake::FakePaths paths{log.root()};
  platform::fake::FakeRandom random;
};

LogRecord info(const std::string& m) { return {"INFO", target, m}; }
LogRecord warn(const std::string& m) { return {"WARN", target, m}; }
LogRecord error(const std::string& m) { return {"ERROR", target, m}; }

TEST_F(DeviceId, WithoutAFileCreatesStoresAndAnswersANewIdentifier) {
  const auto id = call();
  ASSERT_TRUE(id.has_value());
  EXPECT_TRUE(looks_like_v4(*id)) << *id;
  EXPECT_EQ(read(file()), layout(*id));
  EXPECT_EQ(read(file()).size(), 56u);
  EXPECT_THAT(entries(), ElementsAre("device.json"));  // no temporary file left behind
  EXPECT_THAT(log.records(), ElementsAre(info("Command received"),
                                         info("Generated and stored a new device id at " + path()),
                                         info("Command completed")));
}

TEST_F(DeviceId, LaterCallsAnswerTheStoredIdentifierWithoutWriting) {
  const auto first = call();
  ASSERT_TRUE(first.has_value());
  const auto random_before = random.next;
  const auto written = fs::last_write_time(file());

  const auto second = call();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(random.next, random_before);
  EXPECT_EQ(fs::last_write_time(file()), written);
  EXPECT_EQ(read(file()), layout(*first));
  EXPECT_EQ(log.records().size(), 5u);  // the second call adds only "received" and "completed"
  EXPECT_EQ(log.records().back(), info("Command completed"));
}

// ---- stored files that are accepted as they are ----

struct Stored {
  std::string name, content, id;
};

class Accepted : public DeviceId, public ::testing::WithParamInterface<Stored> {};

TEST_P(Accepted, AnswersTheTrimmedValueAndLeavesTheFileAlone) {
  write(file(), GetParam().content);
  const auto id = call();
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(*id, GetParam().id);
  EXPECT_EQ(read(file()), GetParam().content);
  EXPECT_EQ(random.next, 1);
  EXPECT_THAT(log.records(), ElementsAre(info("Command received"), info("Command completed")));
}

INSTANTIATE_TEST_SUITE_P(
    Files, Accepted,
    ::testing::Values(
        Stored{"Layout", layout("2f1e7c1a-0b9d-4c3e-8a6f-5d4c3b2a1f0e"), "2f1e7c1a-0b9d-4c3e-8a6f-5d4c3b2a1f0e"},
        Stored{"AnyForm", R"({"deviceId":"abc"})", "abc"},
        Stored{"SpacesAroundValue", "{\n  \"deviceId\": \"  abc \\t\"\n}", "abc"},
        Stored{"WhiteSpaceAroundObject", " \r\n\t{ \"deviceId\" : \"abc\" }\n\n", "abc"},
        // Unicode white space goes, raw or escaped; U+200B and U+001F are not white space and stay.
        Stored{"UnicodeWhiteSpace", "{\"deviceId\":\"\u3000\u00a0\\u2028 a b \u0085\\u205f\"}", "a b"},
        Stored{"NotWhiteSpace", R"({"deviceId":"\u200bx\u001f"})", "\u200bx\x1f"},
        Stored{"OtherMembersAndNestedNames",
               R"({"a":1,"deviceId":"x","b":{"deviceId":[1],"deviceId":2},"c":[{"deviceId":null}]})", "x"},
        Stored{"EscapedKey", R"({"device\u0049d":"k"})", "k"},
        Stored{"NonAscii", "{\"deviceId\":\"gerät-\\ud83d\\ude00\"}", "gerät-\U0001F600"},
        // A byte order mark is tolerated rather than costing the installation its identity.
        Stored{"ByteOrderMark", "\xef\xbb\xbf{\"deviceId\":\"bom\"}", "bom"}),
    [](const auto& p) { return p.param.name; });

// ---- stored files that are replaced ----

enum class Fault { InvalidJson, Blank, Unreadable };

struct Broken {
  std::string name, content;
  Fault fault;
  std::string reason = {};  // part of the reader's text, for invalid JSON
};

class Replaced : public DeviceId, public ::testing::WithParamInterface<Broken> {
 protected:
  std::string expected_warning() const {
    switch (GetParam().fault) {
      case Fault::InvalidJson: return "Device id file " + path() + " is invalid JSON: ";
      case Fault::Blank: return "Device id file " + path() + " is empty, generating a new one";
      case Fault::Unreadable: return unreadable_warning(path());
    }
    return {};
  }
};

TEST_P(Replaced, WarnsAndStoresANewIdentifier) {
  write(file(), GetParam().content);
  const auto id = call();
  ASSERT_TRUE(id.has_value());
  EXPECT_TRUE(looks_like_v4(*id)) << *id;
  EXPECT_EQ(read(file()), layout(*id));
  EXPECT_THAT(entries(), ElementsAre("device.json"));
  const auto records = log.records();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0], info("Command received"));
  const auto& [level, record_target, message] = records[1];
  EXPECT_EQ(level, "WARN");
  EXPECT_EQ(record_target, target);
  if (GetParam().fault == Fault::InvalidJson) {
    EXPECT_THAT(message, StartsWith(expected_warning()));
    EXPECT_GT(message.size(), expected_warning().size());  // the reader's reason follows
    EXPECT_THAT(message.substr(expected_warning().size()), HasSubstr(GetParam().reason));
  } else {
    EXPECT_EQ(message, expected_warning());
  }
  EXPECT_EQ(records[2], info("Generated and stored a new device id at " + path()));
  EXPECT_EQ(records[3], info("Command completed"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, Replaced,
    ::testing::Values(
        Broken{"Empty", "", Fault::InvalidJson, "syntax error"},
        Broken{"NoMember", R"({"id":"abc"})", Fault::InvalidJson, "missing"},
        Broken{"NumberValue", R"({"deviceId":5})", Fault::InvalidJson, "not a string"},
        Broken{"NullValue", R"({"deviceId":null})", Fault::InvalidJson, "not a string"},
        Broken{"ObjectValue", R"({"deviceId":{"v":"abc"}})", Fault::InvalidJson, "not a string"},
        Broken{"RepeatedMember", R"({"deviceId":"abc","deviceId":"abc"})", Fault::InvalidJson, "repeated"},
        Broken{"TextAfterObject", R"({"deviceId":"abc"} x)", Fault::InvalidJson, "syntax error"},
        Broken{"SecondObject", R"({"deviceId":"abc"}{})", Fault::InvalidJson, "syntax error"},
        // The parser alone would stop at the NUL byte and accept the object before it.
        Broken{"NulAfterObject", std::string("{\"deviceId\":\"abc\"}\0x", 20), Fault::InvalidJson, "NUL"},
        Broken{"Array", R"(["abc"])", Fault::InvalidJson, "not a JSON object"},
        Broken{"Truncated", R"({"deviceId":"ab)", Fault::InvalidJson, "syntax error"},
        // A syntax error further on wins over the shape.
        Broken{"ShapeThenSyntax", R"({"deviceId":1,)", Fault::InvalidJson, "syntax error"},
        Broken{"BlankValue", R"({"deviceId":""})", Fault::Blank},
        Broken{"WhiteSpaceValue", "{\"deviceId\":\" \\n\u3000\"}", Fault::Blank},
        Broken{"NotUtf8", "{\"deviceId\":\"\xff\"}", Fault::Unreadable}),
    [](const auto& p) { return p.param.name; });

// ---- failures ----

TEST_F(DeviceId, UnwritableFileRejectsEveryCallAndKeepsNoIdentifier) {
  fs::create_directories(file());  // a directory where the file belongs
  std::vector<LogRecord> expected;
  for (int round = 0; round < 2; ++round) {
    const auto random_before = random.next;
    const auto id = call();
    ASSERT_FALSE(id.has_value());
    EXPECT_EQ(id.error().code, "DEVICE_ID_WRITE_FAILED");
    EXPECT_EQ(id.error().message, "Could not persist device id");
    ASSERT_TRUE(id.error().details.has_value());
    EXPECT_FALSE(id.error().details->empty());
    EXPECT_NE(random.next, random_before);  // each call generated a fresh identifier
    expected.push_back(info("Command received"));
    expected.push_back(warn("Failed to read device id file " + path() + ": Is a directory"));
    expected.push_back(
        error("Could not persist device id | code=DEVICE_ID_WRITE_FAILED | details=" + *id.error().details));
  }
  EXPECT_TRUE(fs::is_directory(file()));
  EXPECT_THAT(entries(), ElementsAre("device.json"));  // the temporary file went too
  EXPECT_EQ(log.records(), expected);
}

TEST_F(DeviceId, FolderThatCannotBeMadeIsRejectedBeforeAnythingIsGenerated) {
  write(dir(), "a file where the folder belongs");
  const auto id = call();
  ASSERT_FALSE(id.has_value());
  EXPECT_EQ(id.error().code, "APP_DATA_DIR_CREATE_FAILED");
  EXPECT_EQ(id.error().message, "Could not create app data directory");
  ASSERT_TRUE(id.error().details.has_value());
  EXPECT_EQ(random.next, 1);
  EXPECT_EQ(read(dir()), "a file where the folder belongs");
  EXPECT_THAT(log.records(),
              ElementsAre(info("Command received"),
                          error("Could not create app data directory | code=APP_DATA_DIR_CREATE_FAILED | details=" +
                                *id.error().details)));
}

struct NoRoamingFolder : platform::fake::FakePaths {
  using FakePaths::FakePaths;
  Result<fs::path> roaming_data() override { return fail("no such known folder"); }
};

TEST_F(DeviceId, UnresolvableFolderIsRejected) {
  NoRoamingFolder broken{log.root()};
  const auto id = get_device_id(broken, random);
  ASSERT_FALSE(id.has_value());
  EXPECT_EQ(id.error().to_json(),
            R"({"code":"APP_DATA_DIR_UNAVAILABLE","details":"unknown path",)"
            R"("message":"Could not resolve app data directory"})");
  EXPECT_FALSE(fs::exists(log.root() / "config"));
  EXPECT_THAT(log.records(),
              ElementsAre(info("Command received"),
                          error("Could not resolve app data directory | code=APP_DATA_DIR_UNAVAILABLE"
                                " | details=unknown path")));
}

TEST_F(DeviceId, LeftoverTemporaryFilesOfTheWriterAreRemovedAndNothingElse) {
  // The writer's own naming goes; an older naming, another file's or a folder of that name stays.
  const auto ours = dir() / ".device.json.0f1e2d3c4b5a6978.tmp";
  const std::vector<fs::path> others = {dir() / "device.json.2f1e7c1a-0b9d-4c3e-8a6f-5d4c3b2a1f0e.tmp",
                                        dir() / ".auth.json.0f1e2d3c4b5a6978.tmp", dir() / ".device.json.tmp"};
  write(ours, "from a killed run");
  for (const auto& other : others) write(other, "not ours");
  fs::create_directories(dir() / ".device.json.1111111111111111.tmp");

  const auto id = call();
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(read(file()), layout(*id));
  EXPECT_FALSE(fs::exists(ours));
  for (const auto& other : others) EXPECT_EQ(read(other), "not ours") << other;
  EXPECT_TRUE(fs::is_directory(dir() / ".device.json.1111111111111111.tmp"));
}

TEST_F(DeviceId, TheFileIsOwnerOnlyWhateverTheUmask) {
  std::expected<std::string, CommandError> id;
  {
    const testing::PermissiveCreation open_creation;
    id = call();
  }
  ASSERT_TRUE(id.has_value());
  EXPECT_TRUE(testing::owner_only(file()));
}

// Killing a child in the middle of a save: fork() and SIGKILL, POSIX only.
#if QUORVEL_POSIX_FILES

TEST_F(DeviceId, AWriteKilledAtAnyMomentLeavesTheOldOrTheNewFileAndTheNextCallNoLeftovers) {
  const testing::ScratchFolder scratch("device-id-kill");
  platform::fake::FakePaths memory_paths{scratch.path()};
  const fs::path device_file = scratch.path() / "config/com.quorvel.desktop/device.json";
  // The old content is a blank identifier, which every call replaces by a new one.
  const std::string blank = layout("");
  Random& fresh = system_random();
  ASSERT_TRUE(fs::create_directories(device_file.parent_path()));
  ASSERT_TRUE(replace_file(device_file, blank, fresh));
  int olds = 0, news = 0, with_leftovers = 0;

  testing::kill_during_saves(
      100,
      [&](testing::Progress& progress) {
        Random& child_random = system_random();
        for (;;) {
          if (!get_device_id(memory_paths, child_random)) return;
          progress.tick();
          if (!replace_file(device_file, blank, child_random)) return;
          progress.tick();
        }
      },
      [&](int) {
        const auto text = read(device_file);
        const bool old = text == blank;
        const std::string stored = text.size() == 56 ? text.substr(17, 36) : "";
        ASSERT_TRUE(old || (looks_like_v4(stored) && text == layout(stored))) << ::testing::PrintToString(text);
        (old ? olds : news)++;
        if (!testing::leftovers_of(device_file).empty()) ++with_leftovers;

        const auto id = get_device_id(memory_paths, random);
        ASSERT_TRUE(id.has_value());
        if (!old) {
          EXPECT_EQ(*id, stored);
        }
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(device_file.parent_path())) names.push_back(entry.path().filename());
        EXPECT_THAT(names, ElementsAre("device.json"));
        ASSERT_TRUE(replace_file(device_file, blank, fresh));  // the next round starts from the old content again
      });
  EXPECT_GT(olds, 0);
  EXPECT_GT(news, 0);
  std::printf("device.json: %d kills left the old file, %d the new one, %d left a temporary file\n", olds, news,
              with_leftovers);
}
#endif

struct BrokenRandom : Random {
  Result<> fill(std::span<std::byte>) override { return fail("entropy source closed"); }
};

TEST_F(DeviceId, RandomSourceFailureEndsTheProcess) {
  BrokenRandom broken;
  EXPECT_EXIT(get_device_id(paths, broken), ExitedWithCode(QUORVEL_PANIC_EXIT_STATUS),
              "Could not read the random source: entropy source closed");
}

// ---- the identifier and the file text ----

TEST(FormatUuid, SetsVersionAndVariantBitsAndWritesLowerCaseGroups) {
  struct Case {
    std::byte fill;
    const char* text;
  };
  for (const auto& c : {Case{std::byte{0x00}, "00000000-0000-4000-8000-000000000000"},
                        Case{std::byte{0xFF}, "ffffffff-ffff-4fff-bfff-ffffffffffff"},
                        Case{std::byte{0x5A}, "5a5a5a5a-5a5a-4a5a-9a5a-5a5a5a5a5a5a"}}) {
    std::array<std::byte, 16> bytes{};
    bytes.fill(c.fill);
    EXPECT_EQ(format_uuid_v4(bytes), c.text);
  }
  std::array<std::byte, 16> counting{};
  for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::byte>(i * 0x11);
  EXPECT_EQ(format_uuid_v4(counting), "00112233-4455-4677-8899-aabbccddeeff");
}

TEST(DevicePayload, PrettyLayoutWithJsonEscapes) {
  EXPECT_EQ(serialize_device_payload("abc"), layout("abc"));
  EXPECT_EQ(serialize_device_payload("q\"b\\s/\n\t\x01\x7f é"), layout(R"(q\"b\\s/\n\t\u0001)" "\x7f é"));
  const auto bad = serialize_device_payload("\xff");
  ASSERT_FALSE(bad.has_value());
  EXPECT_FALSE(bad.error().empty());
}

// ---- outside JSON test vectors, fed as device.json ----

std::vector<fs::path> vectors(char kind) {
  std::vector<fs::path> out;
  for (auto& e : fs::directory_iterator(fs::path(QUORVEL_SHARED_TESTDATA) / "json-parsing"))
    if (e.path().filename().string().starts_with(std::string(1, kind) + "_")) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

class JsonVectors : public DeviceId {
 protected:
  void SetUp() override {
    if (!fs::is_directory(fs::path(QUORVEL_SHARED_TESTDATA) / "json-parsing"))
      GTEST_SKIP() << "shared JSON test vectors not present next to the project";
  }
};

TEST_F(JsonVectors, EveryValidDocumentIsReadAsAnIgnoredMember) {
  const auto files = vectors('y');
  ASSERT_FALSE(files.empty());
  for (const auto& vector : files) {
    SCOPED_TRACE(vector.filename().string());
    const auto content = "{\"deviceId\":\"kept\",\"other\":" + read(vector) + "}";
    write(file(), content);
    const auto id = call();
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(*id, "kept");
    EXPECT_EQ(read(file()), content);
  }
  EXPECT_EQ(random.next, 1);
}

TEST_F(JsonVectors, EveryInvalidDocumentIsReplaced) {
  const auto files = vectors('n');
  ASSERT_FALSE(files.empty());
  std::vector<std::string> expected_warnings;
  for (const auto& vector : files) {
    SCOPED_TRACE(vector.filename().string());
    const auto content = read(vector);
    write(file(), content);
    const auto id = call();
    ASSERT_TRUE(id.has_value());
    EXPECT_TRUE(looks_like_v4(*id)) << *id;
    EXPECT_EQ(read(file()), layout(*id));
    // Bytes that are not UTF-8 fail the read before the parser sees them.
    expected_warnings.push_back(is_valid_utf8(content)
                                    ? "Device id file " + path() + " is invalid JSON: "
                                    : unreadable_warning(path()));
  }
  std::vector<std::string> warnings;
  for (const auto& [level, record_target, message] : log.records())
    if (level == "WARN") warnings.push_back(message);
  ASSERT_EQ(warnings.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i)
    EXPECT_THAT(warnings[i], StartsWith(expected_warnings[i])) << files[i].filename();
}

TEST_F(JsonVectors, ImplementationDefinedDocumentsAlwaysYieldAnIdentifier) {
  const auto files = vectors('i');
  ASSERT_FALSE(files.empty());
  for (const auto& vector : files) {
    SCOPED_TRACE(vector.filename().string());
    write(file(), read(vector));
    const auto id = call();
    ASSERT_TRUE(id.has_value());
    EXPECT_FALSE(id->empty());
  }
}

}  // namespace
}  // namespace quorvel
