#include "platform/linux/script_argument.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quorvel::platform::linux_x11 {
namespace {

// GLib's own serialisation of {"m": <text>}, the form WebKit would otherwise make.
std::string glib_bytes(const std::string& text) {
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert(&dict, "m", "s", text.c_str());
  GVariant* built = g_variant_ref_sink(g_variant_dict_end(&dict));
  std::string bytes(static_cast<const char*>(g_variant_get_data(built)), g_variant_get_size(built));
  g_variant_unref(built);
  return bytes;
}

// The same with an attachment, in the order ours are laid out.
std::string glib_bytes(const std::string& text, const std::string& attachment) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "a", g_variant_new_string(attachment.c_str()));
  g_variant_builder_add(&builder, "{sv}", "m", g_variant_new_string(text.c_str()));
  GVariant* built = g_variant_ref_sink(g_variant_builder_end(&builder));
  std::string bytes(static_cast<const char*>(g_variant_get_data(built)), g_variant_get_size(built));
  g_variant_unref(built);
  return bytes;
}

std::string looked_up(GVariant* arguments, const char* key) {
  const char* read = nullptr;
  return g_variant_lookup(arguments, key, "&s", &read) ? std::string(read) : std::string("<absent>");
}

class MessageArguments : public testing::TestWithParam<std::size_t> {};

// Lengths on both sides of every change in the width of the framing offsets, of the entry and of
// the array around it.
INSTANTIATE_TEST_SUITE_P(Lengths, MessageArguments,
                         testing::Values(0, 1, 241, 242, 243, 244, 245, 246, 65521, 65522, 65523, 65524, 65525, 1 << 20));

TEST_P(MessageArguments, AreGlibsOwnSerialisationAndReadBack) {
  std::string text(GetParam(), 'x');
  if (!text.empty()) text.front() = '{';
  GVariant* arguments = g_variant_ref_sink(message_arguments(text));
  const std::string_view ours(static_cast<const char*>(g_variant_get_data(arguments)), g_variant_get_size(arguments));
  EXPECT_TRUE(ours == glib_bytes(text));

  // Read the way WebKit reads it.
  GVariantIter iter;
  g_variant_iter_init(&iter, arguments);
  const char* key = nullptr;
  GVariant* value = nullptr;
  int entries = 0;
  while (g_variant_iter_loop(&iter, "{&sv}", &key, &value)) {
    ++entries;
    EXPECT_STREQ(key, "m");
    ASSERT_TRUE(g_variant_is_of_type(value, G_VARIANT_TYPE_STRING));
    EXPECT_TRUE(g_variant_get_string(value, nullptr) == text);
  }
  EXPECT_EQ(entries, 1);
  g_variant_unref(arguments);
}

// Every attachment length above against JSON texts of a few sizes: the entries' padding and the
// framing width of the array both change with them.
TEST_P(MessageArguments, WithAnAttachmentAreGlibsOwnSerialisation) {
  const std::string attachment(GetParam(), 'Q');
  for (std::size_t json_length : {0, 5, 17, 300}) {
    const std::string text = "{" + std::string(json_length, ' ') + "}";
    GVariant* arguments = g_variant_ref_sink(message_arguments(text, attachment));
    const std::string_view ours(static_cast<const char*>(g_variant_get_data(arguments)), g_variant_get_size(arguments));
    EXPECT_TRUE(ours == glib_bytes(text, attachment)) << json_length;
    EXPECT_EQ(looked_up(arguments, "m"), text);
    EXPECT_TRUE(looked_up(arguments, "a") == attachment);
    g_variant_unref(arguments);
  }
}

TEST(MessageArguments, WithoutAnAttachmentHaveNoSecondEntry) {
  GVariant* arguments = g_variant_ref_sink(message_arguments("{}"));
  EXPECT_EQ(g_variant_n_children(arguments), 1u);
  EXPECT_EQ(looked_up(arguments, "a"), "<absent>");
  g_variant_unref(arguments);
}

TEST(MessageArguments, KeepNonAsciiTextAndRefuseWhatIsNotUtf8) {
  const std::string text = "{\"value\":\"héllo / 世界\"}";
  GVariant* arguments = g_variant_ref_sink(message_arguments(text));
  const char* read = nullptr;
  ASSERT_TRUE(g_variant_lookup(arguments, "m", "&s", &read));
  EXPECT_STREQ(read, text.c_str());
  g_variant_unref(arguments);

}

// A piece number beside the text reaches the page as a number; the text keeps the same checks.
TEST(MessageArguments, CarryAPieceNumberBesideTheText) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"id":7,"ok":true,"value":{"done":false}})", R"({"id":7,"ok":true,"value":{"done":false}})"},
      {"{\"value\":\"héllo / 世界\"}", "{\"value\":\"héllo / 世界\"}"},
      {"\xff\xfe", ""},
  };
  for (const auto& [text, read] : cases) {
    GVariant* arguments = g_variant_ref_sink(message_arguments(text, std::int64_t{9007199254740991}));
    gint64 piece = 0;
    ASSERT_TRUE(g_variant_lookup(arguments, "a", "x", &piece));
    EXPECT_EQ(piece, 9007199254740991);
    EXPECT_EQ(looked_up(arguments, "m"), read);
    g_variant_unref(arguments);
  }
}

// Only plain ASCII without NUL bytes is handed over as checked; anything else goes through GLib's
// own check, which reads a string that is not UTF-8, or holds a NUL, as empty instead of handing it on.
TEST(MessageArguments, TextThatIsNotPlainIsCheckedByGlib) {
  const std::string plain = "{\"data\":\"QUJDREVGR0g=\",\"done\":false}";
  const std::string cases[] = {
      std::string("\xff\xfe"),
      plain.substr(0, 13) + '\xff' + plain.substr(13),         // inside an 8-byte word
      plain + '\xc3',                                          // in the tail after the last word
      plain.substr(0, 13) + std::string(1, '\0') + plain.substr(13),
      plain + std::string(1, '\0'),
  };
  for (const auto& text : cases) {
    GVariant* arguments = g_variant_ref_sink(message_arguments(text));
    EXPECT_EQ(looked_up(arguments, "m"), "") << testing::PrintToString(text);
    g_variant_unref(arguments);
    // The same text as the attachment of a plain message: checked all the same.
    arguments = g_variant_ref_sink(message_arguments(plain, text));
    EXPECT_EQ(looked_up(arguments, "a"), "") << testing::PrintToString(text);
    EXPECT_EQ(looked_up(arguments, "m"), plain);
    g_variant_unref(arguments);
  }
}

}  // namespace
}  // namespace quorvel::platform::linux_x11
