/*
 * Checks verify_minisign, decode_base64 and ed25519_valid by the exact error text or verdict they
 * give. fixture() runs the minisign command once per process and keeps its keys and signatures as
 * strings. The tests copy those strings, damage one part and pass the result to verify(), which
 * turns success into "ok" and failure into the error message. lines_of, joined and
 * with_decoded_line take a signature file apart and put it together again. The command must be on
 * the path for the tests built on fixture(); the base64 and Ed25519 tests do without it, and the
 * latter is skipped when its JSON vectors are absent.
 */
#include "services/minisign.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sodium.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/base64.h"
#include "files.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::read;
using testing::write;

// The tests compare whole messages, so rewording one of these errors in the service means changing
// it here too.
constexpr std::string_view invalid_encoding = "Invalid encoding in minisign data";
constexpr std::string_view unsupported = "This signature algorithm is not supported by this implementation";
constexpr std::string_view other_key = "The signature was created with a different key than the one provided";
constexpr std::string_view failed = "The signature verification failed";

// Keys and signatures made once by the real minisign tool: two key pairs, an installer-like file and
// its signatures in the current and the legacy form.
struct Signed {
  std::string key, other_key;  // base64 of the .pub files
  std::string data;
  std::string prehashed, legacy, by_other_key;  // the .minisig files as they are, not yet base64
};

// The lambda runs on the first call only. Later calls return the same object, which lives until
// the process ends, so string views into it, such as the default key of verify(), stay valid.
const Signed& fixture() {
  static const Signed made = [] {
    // mkdtemp replaces the six X characters in place, so the string has to be writable and the
    // path is taken from it only afterwards.
    std::string pattern = (fs::temp_directory_path() / "quorvel-minisign-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    const fs::path dir = pattern;
    const auto run = [&](const std::string& command) {
      // Input comes from /dev/null, so a tool that asks a question reads end of file instead of
      // hanging the test run.
      const std::string line = "cd '" + dir.string() + "' && " + command + " >/dev/null 2>&1 </dev/null";
      if (std::system(line.c_str()) != 0) {
        ADD_FAILURE() << "minisign failed: " << command;
      }
    };
    Signed s;
    s.data = std::string(100000, '\0');
    // The bytes run 3, 10, 17 and so on modulo 256, so the file holds zero and high bytes as a
    // binary would, and is the same on every run.
    for (std::size_t i = 0; i < s.data.size(); ++i) s.data[i] = static_cast<char>(i * 7 + 3);
    write(dir / "setup.exe", s.data);
    // -W makes a key without a password, so the signing commands below need no input.
    run("minisign -G -W -p a.pub -s a.key");
    run("minisign -G -W -p b.pub -s b.key");
    run("minisign -S -s a.key -m setup.exe -x prehashed.sig -t 'quorvel 0.1.8'");
    run("minisign -S -l -s a.key -m setup.exe -x legacy.sig -t 'quorvel 0.1.8'");
    run("minisign -S -s b.key -m setup.exe -x other.sig");
    s.key = to_base64(read(dir / "a.pub"));
    s.other_key = to_base64(read(dir / "b.pub"));
    s.prehashed = read(dir / "prehashed.sig");
    s.legacy = read(dir / "legacy.sig");
    s.by_other_key = read(dir / "other.sig");
    // Everything needed is in strings by now, so the folder can go, secret keys included.
    fs::remove_all(dir);
    return s;
  }();
  return made;
}

// A final line end adds no empty line: "a\nb\n" and "a\nb" both give two lines. Empty lines in the
// middle are kept, and so is a carriage return.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    // Without a further line end, end is npos and the count is huge; substr cuts it to what is
    // left.
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// The last line gets an end too, so joined(lines_of(x)) gives x back when x ends in a line end.
std::string joined(const std::vector<std::string>& lines, std::string_view end = "\n") {
  std::string text;
  for (const auto& line : lines) text += line + std::string(end);
  return text;
}

// The signature file with one line's decoded bytes changed by edit.
std::string with_decoded_line(const std::string& signature, std::size_t line, void (*edit)(std::string&)) {
  // Lines count from 0: 1 is the signature line and 3 the global signature. The line must be valid
  // base64, as the decoded value is used unchecked.
  auto lines = lines_of(signature);
  auto bytes = *from_base64(lines[line]);
  edit(bytes);
  lines[line] = to_base64(bytes);
  return joined(lines);
}

// The key is passed as it is because fixture() already holds it in base64, while signature files
// are kept raw and encoded here.
std::string verify(const std::string& signature_file, std::string_view data, std::string_view key = fixture().key) {
  const auto result = verify_minisign(key, to_base64(signature_file), data);
  return result ? "ok" : result.error();
}

TEST(Minisign, ToolsSignaturesVerify) {
  const auto& f = fixture();
  ASSERT_FALSE(f.prehashed.empty());
  ASSERT_FALSE(f.legacy.empty());
  // The tool writes the form it was asked for.
  EXPECT_EQ(from_base64(lines_of(f.prehashed)[1])->substr(0, 2), "ED");
  // The first two decoded bytes name the algorithm: "ED" for the prehashed form, "Ed" for the
  // legacy one.
  EXPECT_EQ(from_base64(lines_of(f.legacy)[1])->substr(0, 2), "Ed");
  EXPECT_EQ(verify(f.prehashed, f.data), "ok");
  EXPECT_EQ(verify(f.legacy, f.data), "ok");
  // Windows line ends, as a signature file may come out of an editor.
  EXPECT_EQ(verify(joined(lines_of(f.prehashed), "\r\n"), f.data), "ok");
  // The file's last line end is optional.
  auto without_end = f.prehashed;
  // Drops the single '\n' that closes the trusted file's last line, the global signature.
  without_end.pop_back();
  EXPECT_EQ(verify(without_end, f.data), "ok");
}

TEST(Minisign, ChangedFileFails) {
  const auto& f = fixture();
  for (const std::size_t at : {std::size_t{0}, f.data.size() / 2, f.data.size() - 1}) {
    auto changed = f.data;
    // Flipping the lowest bit always gives a different byte, whatever the value was. The positions
    // are 0, 50000 and 99999, so both ends of the file are covered.
    changed[at] = static_cast<char>(changed[at] ^ 1);
    EXPECT_EQ(verify(f.prehashed, changed), failed) << at;
    EXPECT_EQ(verify(f.legacy, changed), failed) << at;
  }
  EXPECT_EQ(verify(f.prehashed, f.data + "x"), failed);
  EXPECT_EQ(verify(f.prehashed, ""), failed);
}

TEST(Minisign, AnotherKeysSignatureIsNamedSo) {
  const auto& f = fixture();
  // The mismatch is tried from both sides: a foreign signature with the usual key, then the usual
  // signature with a foreign key.
  EXPECT_EQ(verify(f.by_other_key, f.data), other_key);
  EXPECT_EQ(verify(f.prehashed, f.data, f.other_key), other_key);
}

// The same key identifier with another key's signature bytes: only the signature itself can tell.
TEST(Minisign, ForgedKeyIdFailsVerification) {
  const auto& f = fixture();
  // After the two algorithm bytes come eight bytes of key identifier, at offsets 2 to 9.
  const std::string key_id = from_base64(lines_of(f.prehashed)[1])->substr(2, 8);
  auto lines = lines_of(f.by_other_key);
  auto bytes = *from_base64(lines[1]);
  // Eight bytes replace eight, so the line keeps its length and passes the format and identifier
  // checks. The error is therefore the failed verification and not the one for a different key.
  bytes.replace(2, 8, key_id);
  lines[1] = to_base64(bytes);
  EXPECT_EQ(verify(joined(lines), f.data), failed);
}

TEST(Minisign, TrustedCommentIsCovered) {
  const auto& f = fixture();
  auto lines = lines_of(f.prehashed);
  ASSERT_EQ(lines[2], "trusted comment: quorvel 0.1.8");
  lines[2] = "trusted comment: quorvel 9.9.9";
  EXPECT_EQ(verify(joined(lines), f.data), failed);
  // The untrusted comment is not.
  lines = lines_of(f.prehashed);
  lines[0] = "untrusted comment: anything";
  EXPECT_EQ(verify(joined(lines), f.data), "ok");
}

TEST(Minisign, GlobalSignatureIsChecked) {
  const auto& f = fixture();
  EXPECT_EQ(verify(with_decoded_line(f.prehashed, 3, [](std::string& b) { b[10] ^= 1; }), f.data), failed);
  EXPECT_EQ(verify(with_decoded_line(f.legacy, 3, [](std::string& b) { b[63] ^= 1; }), f.data), failed);
}

TEST(Minisign, MalformedSignatureFiles) {
  const auto& f = fixture();
  const auto lines = lines_of(f.prehashed);
  struct Case {
    const char* name;
    std::string file;
    std::string_view error;
  };
  // Faults inside the base64 carry the decoder's own message: in "RW!!" the first '!' is byte 33
  // at offset 2. The signature line decodes to 74 bytes, so it ends in one '=', and cutting its
  // last character leaves the padding incomplete.
  const std::vector<Case> cases = {
      {"empty", "", invalid_encoding},
      {"comment only", lines[0] + "\n", invalid_encoding},
      {"no trusted comment", joined({lines[0], lines[1]}), invalid_encoding},
      {"no global signature", joined({lines[0], lines[1], lines[2]}), invalid_encoding},
      {"trusted comment without its prefix", joined({lines[0], lines[1], "quorvel 0.1.8", lines[3]}), invalid_encoding},
      {"prefix without its space", joined({lines[0], lines[1], "trusted comment:quorvel 0.1.8", lines[3]}),
       invalid_encoding},
      {"short signature line", with_decoded_line(f.prehashed, 1, [](std::string& b) { b.pop_back(); }), invalid_encoding},
      {"long signature line", with_decoded_line(f.prehashed, 1, [](std::string& b) { b += 'x'; }), invalid_encoding},
      {"short global signature", with_decoded_line(f.prehashed, 3, [](std::string& b) { b.pop_back(); }),
       invalid_encoding},
      {"unknown algorithm", with_decoded_line(f.prehashed, 1, [](std::string& b) { b[1] = 'X'; }), unsupported},
      {"lower-case algorithm", with_decoded_line(f.prehashed, 1, [](std::string& b) { b[0] = 'e'; }), unsupported},
      {"signature line not base64", joined({lines[0], "RW!!", lines[2], lines[3]}), "Invalid byte 33, offset 2."},
      {"signature line unpadded", joined({lines[0], lines[1].substr(0, lines[1].size() - 1), lines[2], lines[3]}),
       "Invalid padding"},
  };
  for (const auto& c : cases) EXPECT_EQ(verify(c.file, f.data), c.error) << c.name;
}

TEST(Minisign, MalformedPublicKeys) {
  const auto& f = fixture();
  const auto key_lines = lines_of(*from_base64(f.key));
  // A public key is base64 twice over: the key line is base64 itself, and the whole two-line file
  // is encoded again. This rebuilds the outer layer around a changed inner line.
  const auto key_with = [&](std::string line) { return to_base64(key_lines[0] + "\n" + line + "\n"); };
  auto bytes = *from_base64(key_lines[1]);
  struct Case {
    const char* name;
    std::string key;
    std::string_view error;
  };
  // The decoded key is 42 bytes long, so 41 is one too few. The last two cases break the outer
  // layer, the others what is inside it.
  const std::vector<Case> cases = {
      {"comment only", to_base64(key_lines[0] + "\n"), invalid_encoding},
      {"short key", key_with(to_base64(bytes.substr(0, 41))), invalid_encoding},
      {"unknown algorithm", key_with(to_base64("Xd" + bytes.substr(2))), unsupported},
      {"key line not base64", key_with("RW#"), "Invalid byte 35, offset 2."},
      {"outer text not base64", "abc", "Invalid padding"},
      {"outer text of impossible length", "abcde===", "Invalid input length."},
  };
  for (const auto& c : cases) EXPECT_EQ(verify(f.prehashed, f.data, c.key), c.error) << c.name;
  // "ED" is taken for a key as well.
  EXPECT_EQ(verify(f.prehashed, f.data, key_with(to_base64("ED" + bytes.substr(2)))), "ok");
}

TEST(Minisign, TextThatIsNotUtf8IsNamed) {
  const auto& f = fixture();
  // The base64 is valid, but the byte 0xff occurs nowhere in UTF-8, so decoding succeeds and
  // reading the result as text fails. The message repeats the base64 string as it was passed.
  const std::string signature = to_base64("\xff\xfe not text\n");
  const auto result = verify_minisign(f.key, signature, f.data);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "The signature " + signature +
                                " could not be decoded, please check if it is a valid base64 string. The signature "
                                "must be the contents of the signature file, as a string.");
}

TEST(Base64Decoder, SaysWhy) {
  struct Case {
    std::string_view text, error;
  };
  // In "QR==" the R stands for 17, binary 010001. One byte takes only its top two bits, so the
  // lower four must be zero, and here they are 0001. Q is 010000, which is why "QQ==" would be a
  // proper ending.
  for (const auto& c : std::vector<Case>{
           {"QUJD\n", "Invalid byte 10, offset 4."},
           {"QU=D", "Invalid byte 68, offset 3."},
           {"QUJDR", "Invalid input length."},
           {"QUI", "Invalid padding"},
           {"QQ=", "Invalid padding"},
           {"QUJD=", "Invalid padding"},
           {"QR==", "Invalid last symbol 82, offset 1."},
       }) {
    const auto result = decode_base64(c.text);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error(), c.error) << c.text;
  }
  // The "?" stands for failure, which keeps an error apart from a valid empty result.
  EXPECT_EQ(decode_base64("QUI=").value_or("?"), "AB");
  EXPECT_EQ(decode_base64("").value_or("?"), "");
}

// Two digits make one byte, so the buffer is half the text's length; it is then cut to the number
// of bytes sodium reports as written.
std::string from_hex(const std::string& hex) {
  std::string out(hex.size() / 2, '\0');
  std::size_t length = 0;
  sodium_hex2bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), hex.data(), hex.size(), nullptr, &length,
                 nullptr);
  out.resize(length);
  return out;
}

TEST(Ed25519, AgreesWithOutsideVectors) {
  const fs::path file = fs::path(QUORVEL_SHARED_TESTDATA) / "ed25519_test.json";
  if (!fs::exists(file)) GTEST_SKIP() << "no shared test data at " << file;
  const auto vectors = nlohmann::json::parse(read(file));
  int checked = 0;
  for (const auto& group : vectors["testGroups"]) {
    const std::string key = from_hex(group["publicKey"]["pk"]);
    for (const auto& test : group["tests"]) {
      // Any result other than "valid" must be rejected.
      const bool valid = test["result"] == "valid";
      EXPECT_EQ(ed25519_valid(key, from_hex(test["sig"]), from_hex(test["msg"])), valid)
          << "tcId " << test["tcId"] << ": " << test["comment"];
      ++checked;
    }
  }
  // Keeps a file without any vectors from passing as a success.
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace quorvel
