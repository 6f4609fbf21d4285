/*
 * Exercises the update installer on a POSIX host, Windows paths and launches included, by
 * replacing the process-level actions with recorders. The early tests pin the pure steps:
 * recognising a download by its leading bytes, and escaping arguments and building parameter
 * lines. The middle ones unpack archives that make_zip builds in memory and search the result for
 * an installer. The last group runs install_update end to end through FakeInstall, whose callbacks
 * log launches and exits, so a test can check their order as well as the files left on disk.
 * TempFolder underlies the disk tests and deletes its tree when it goes out of scope.
 */
#include "services/installer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "files.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::read;
using testing::write;

// The whole eight-byte prefix has to match; the kind table below cuts it to seven bytes and
// expects no kind.
const std::string msi_magic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
// The literal is split because E is a hex digit: written in one piece, the escape would run on and
// read \x7FE as a single character.
const std::string elf_magic = "\x7F" "ELF";

class TempFolder {
 public:
  // mkdtemp overwrites the X characters in place, so it needs the string's own writable buffer,
  // and path_ is set only afterwards. A constructor cannot use the ASSERT macros, hence the abort.
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "quorvel-installer-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~TempFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  // Everything below the folder, as relative paths.
  std::vector<std::string> contents() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(path_)) out.push_back(fs::relative(e.path(), path_).string());
    // Directory iteration has no specified order; sorting lets tests compare against one exact
    // list.
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  fs::path path_;
};

// ---- kinds and parameter lines ----

TEST(UpdateKind, ByFirstBytes) {
  struct Case {
    std::string bytes;
    std::optional<UpdateKind> kind;
  };
  // Explicit lengths give the exact byte count of the ZIP samples. A PK00 prefix is accepted only
  // when a local file header (03 04) follows, not an end record (05 06), and a central directory
  // header (01 02) at the start is no archive either. MZ is enough with two bytes, while a bare PK
  // is not.
  const std::vector<Case> cases = {
      {std::string("PK\x03\x04", 4) + "rest", UpdateKind::Zip},
      {std::string("PK\x05\x06", 4), UpdateKind::Zip},
      {std::string("PK\x07\x08", 4), UpdateKind::Zip},
      {std::string("PK00PK\x03\x04", 8), UpdateKind::Zip},
      {std::string("PK00PK\x05\x06", 8), std::nullopt},
      {std::string("PK\x01\x02", 4), std::nullopt},
      {"PK", std::nullopt},
      {"MZ\x90", UpdateKind::Nsis},
      {"MZ", UpdateKind::Nsis},
      {msi_magic + "x", UpdateKind::Msi},
      {msi_magic.substr(0, 7), std::nullopt},
      {elf_magic + "\x02\x01", UpdateKind::Elf},
      {"\x7F" "EL", std::nullopt},
      {"", std::nullopt},
      {"ZM", std::nullopt},
      {"#!/bin/sh\n", std::nullopt},
  };
  // PrintToString escapes the unprintable bytes, so a failing case can be read in the log.
  for (const auto& c : cases) EXPECT_EQ(update_kind(c.bytes), c.kind) << ::testing::PrintToString(c.bytes);
}

// Keys run from the most specific to the most general, so the one with the installer kind comes
// first. Without an installer kind only the os-arch key remains and the bundle type reads
// "unknown".
TEST(UpdateTarget, PlatformKeysAndBundleType) {
  const platform::UpdateTarget windows{.os = "windows", .arch = "x86_64", .installer_kind = "nsis",
                                       .install_way = InstallWay::StartInstaller};
  EXPECT_EQ(windows.platform_keys(), (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
  EXPECT_EQ(windows.bundle_type(), "nsis");
  const platform::UpdateTarget linux_build{.os = "linux", .arch = "x86_64"};
  EXPECT_EQ(linux_build.platform_keys(), std::vector<std::string>{"linux-x86_64"});
  EXPECT_EQ(linux_build.bundle_type(), "unknown");
}

TEST(InstallerParameters, NsisEscaping) {
  struct Case {
    std::string_view argument, escaped;
  };
  const std::vector<Case> cases = {
      {"", R"("")"},
      {"plain", "plain"},
      {"-key=value", "-key=value"},
      {"a b", R"("a b")"},
      {"a\tb", "\"a\tb\""},
      {"/flag", R"("/flag")"},
      {R"(say"hi)", R"(say\"hi)"},
      {R"(a\"b)", R"(a\\\"b)"},
      {R"(a\\"b)", R"(a\\\\\"b)"},
      {R"(C:\dir\file)", R"(C:\dir\file)"},
      {R"(trailing\)", R"(trailing\)"},
      {R"(with space\)", R"("with space\\")"},
      {R"(with space\\)", R"("with space\\\\")"},
      {R"(say "hi there")", R"("say \"hi there\"")"},
      {R"(--dir=C:\Program Files\)", R"("--dir=C:\Program Files\\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_nsis_argument(c.argument), c.escaped) << c.argument;
}

TEST(InstallerParameters, MsiEscaping) {
  struct Case {
    std::string_view argument, escaped;
  };
  // The result is placed inside the quoted LAUNCHAPPARGS value, so a wrapping quote is written as
  // two and a quote within the argument as four. With -k="x y" the value opens with 2 + 4 = 6
  // quotes. For an argument that starts with a dash and has an equals sign, only the part after
  // the first equals sign is wrapped; key=a b lacks the dash and is wrapped whole.
  const std::vector<Case> cases = {
      {"", R"("""")"},
      {"plain", "plain"},
      {"-key=value", "-key=value"},
      {R"(C:\dir\)", R"(C:\dir\)"},
      {"a b", R"(""a b"")"},
      {R"(a"b)", R"(""a""""b"")"},
      {"-key=a b", R"(-key=""a b"")"},
      {"-key=a=b c", R"(-key=""a=b c"")"},
      {"key=a b", R"(""key=a b"")"},
      {"-flag with space", R"(""-flag with space"")"},
      {R"(-k="x y")", R"(-k=""""""x y"""""")"},
      {R"(trailing space\ )", R"(""trailing space\ "")"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_msi_argument(c.argument), c.escaped) << c.argument;
}

// The mode supplies the leading switches and the program's arguments follow /ARGS in escaped form.
// Extra parameters come last and verbatim: /D=x would have gained quotes had it been escaped. The
// configured mode gives the same switches as Passive.
TEST(InstallerParameters, NsisLine) {
  EXPECT_EQ(nsis_parameters(configured_install_mode, {}), "/P /R /UPDATE /ARGS");
  EXPECT_EQ(nsis_parameters(InstallMode::Quiet, {}), "/S /R /UPDATE /ARGS");
  EXPECT_EQ(nsis_parameters(InstallMode::BasicUi, {}), "/UPDATE /ARGS");
  EXPECT_EQ(nsis_parameters(InstallMode::Passive, {"--flag", "a b", ""}, {"/D=x"}), R"(/P /R /UPDATE /ARGS --flag "a b" "" /D=x)");
}

// Here extra parameters go before AUTOLAUNCHAPP, and the package path is quoted only when it needs
// it, as with the space in Ann Lee. A single empty argument yields six quotes: the outer pair of
// the property value around the four that stand for the empty argument.
TEST(InstallerParameters, MsiLine) {
  EXPECT_EQ(msi_parameters(configured_install_mode, R"(C:\Temp\Q-installer.msi)", {}),
            R"(/i C:\Temp\Q-installer.msi /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="")");
  EXPECT_EQ(msi_parameters(InstallMode::Quiet, R"(C:\Users\Ann Lee\Q.msi)", {"-a=b c", "x"}, {"EXTRA=1"}),
            R"(/i "C:\Users\Ann Lee\Q.msi" /quiet /promptrestart EXTRA=1 AUTOLAUNCHAPP=True LAUNCHAPPARGS="-a=""b c"" x")");
  EXPECT_EQ(msi_parameters(InstallMode::BasicUi, "Q.msi", {""}),
            R"(/i Q.msi /qb+ /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="""""")");
}

// Comparing strings pins the backslashes, which must appear even where the native separator is a
// slash. Without a system root the bare program name is used.
TEST(InstallerParameters, MsiexecUnderTheSystemRoot) {
  EXPECT_EQ(msiexec_path(std::string(R"(C:\Windows)")).string(), R"(C:\Windows\System32\msiexec.exe)");
  EXPECT_EQ(msiexec_path(std::nullopt).string(), "msiexec.exe");
}

// Both folders exist at the same time under one version, so the random suffix alone has to tell
// them apart. The parent is a precondition: a missing one is reported with the system's message
// and is not created.
TEST(UpdateFolder, NamedAfterProductAndVersionWithSixRandomSymbols) {
  TempFolder temp;
  const auto first = create_update_folder(temp.path(), "0.1.8");
  const auto second = create_update_folder(temp.path(), "0.1.8");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  for (const auto& folder : {*first, *second}) {
    EXPECT_EQ(folder.parent_path(), temp.path());
    EXPECT_TRUE(std::regex_match(folder.filename().string(), std::regex("Quorvel-0\\.1\\.8-updater-[A-Za-z0-9]{6}")))
        << folder;
    EXPECT_TRUE(fs::is_directory(folder));
  }
  const auto missing = create_update_folder(temp.path() / "missing", "0.1.8");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::make_error_code(std::errc::no_such_file_or_directory).message());
}

// Made under /tmp, where every user may look: the folder is the user's alone from its first moment.
TEST(UpdateFolder, OpenToTheOwnerOnlyWhateverTheUmask) {
  TempFolder temp;
  for (const mode_t mask : {0000, 0022, 0077}) {
    // The umask belongs to the whole process, so it is put back before the first ASSERT; an early
    // return would otherwise leave it changed for later tests.
    const mode_t before = ::umask(mask);
    const auto folder = create_update_folder(temp.path(), "0.1.8");
    ::umask(before);
    ASSERT_TRUE(folder) << folder.error();
    // lstat does not follow links, so a link to a directory would fail the S_ISDIR check. The
    // 07777 mask also covers the setuid, setgid and sticky bits.
    struct stat st {};
    ASSERT_EQ(::lstat(folder->c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u) << "umask " << std::oct << mask;
  }
}

// ---- archives ----

struct ZipEntry {
  // A trailing slash makes make_zip add a folder entry and ignore the bytes.
  std::string name;
  std::string bytes;
  std::optional<std::uint32_t> unix_mode;  // external attributes, e.g. 0120777 for a link
};

// An archive in memory, written by libzip with exactly the names given.
std::string make_zip(const std::vector<ZipEntry>& entries) {
  // The folder lives until the return value has been built, so the archive is read into memory
  // before its file disappears.
  TempFolder temp;
  const auto file = temp.path() / "a.zip";
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  // The function returns a string, which rules out the ASSERT macros; problems are recorded as
  // non-fatal failures.
  if (!archive) ADD_FAILURE() << "zip_open " << error;
  for (const auto& e : entries) {
    // The final 0 tells libzip not to free the buffer. It keeps a pointer to the entry's bytes,
    // which must stay valid until zip_close; the caller's vector outlives that.
    zip_source_t* source = zip_source_buffer(archive, e.bytes.data(), e.bytes.size(), 0);
    const zip_int64_t index = e.name.ends_with('/') ? zip_dir_add(archive, e.name.c_str(), ZIP_FL_ENC_UTF_8)
                                                    : zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    // A successful zip_file_add takes over the source. A folder entry never hands it over, so it
    // has to be released here.
    if (e.name.ends_with('/')) zip_source_free(source);
    if (index < 0) ADD_FAILURE() << "zip_file_add " << e.name << ": " << zip_strerror(archive);
    // For Unix entries the upper 16 bits of the external attributes hold the file mode: 0120777 is
    // 0xA1FF, stored as 0xA1FF0000. Entries without a mode keep libzip's default attributes.
    if (e.unix_mode)
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, *e.unix_mode << 16);
  }
  // libzip writes the archive on close, so the file can be read only after this call.
  if (zip_close(archive) != 0) ADD_FAILURE() << "zip_close " << zip_strerror(archive);
  return read(file);
}

TEST(UnpackZip, WritesEveryEntryBelowTheFolder) {
  TempFolder temp;
  // The names cover the normalising rules: docs/a has no entry of its own and must be created for
  // b.txt, a leading ./ is dropped, and a backslash separates folders just as a slash does.
  const std::string archive = make_zip({{"readme.txt", "hello"}, {"docs/", ""}, {"docs/a/b.txt", "deep"},
                                        {"setup.exe", "MZ installer"}, {"./dot.txt", "dot"}, {"win\\path.txt", "bs"}});
  ASSERT_TRUE(unpack_zip(archive, temp.path()));
  EXPECT_EQ(temp.contents(), (std::vector<std::string>{"docs", "docs/a", "docs/a/b.txt", "dot.txt", "readme.txt",
                                                       "setup.exe", "win", "win/path.txt"}));
  EXPECT_EQ(read(temp.path() / "docs/a/b.txt"), "deep");
  EXPECT_EQ(read(temp.path() / "setup.exe"), "MZ installer");
}

TEST(UnpackZip, RefusesEntriesThatWouldLeaveTheFolder) {
  struct Case {
    ZipEntry entry;
    std::string_view why;
  };
  // Backslash forms stand beside the slash forms because both act as separators. C:x has no
  // separator at all, yet its drive prefix is enough for a refusal. The last two cases carry file
  // types in their Unix modes: a link, whose data is its target, and a named pipe.
  const std::vector<Case> cases = {
      {{"../x", "out"}, "climbs out of its folder"},
      {{"a/../../x", "out"}, "climbs out of its folder"},
      {{"a\\..\\..\\x", "out"}, "climbs out of its folder"},
      {{"/abs", "out"}, "has an absolute name"},
      {{"\\abs", "out"}, "has an absolute name"},
      {{"C:x", "out"}, "names a drive"},
      {{"c:\\x", "out"}, "names a drive"},
      {{"link", "/etc", 0120777}, "is a link"},
      {{"fifo", "", 0010644}, "is not a file or a folder"},
  };
  for (const auto& c : cases) {
    TempFolder temp;
    // Unpacking goes one level below the temporary folder so that an escape would be visible:
    // a/../../x would land beside update and show up in contents().
    const fs::path folder = temp.path() / "update";
    fs::create_directory(folder);
    // A good entry first: nothing at all may be written when a later one is refused.
    const auto result = unpack_zip(make_zip({{"setup.exe", "MZ"}, c.entry}), folder);
    ASSERT_FALSE(result) << c.entry.name;
    EXPECT_EQ(result.error(), "invalid update archive: the entry \"" + c.entry.name + "\" " + std::string(c.why));
    EXPECT_EQ(temp.contents(), std::vector<std::string>{"update"}) << c.entry.name;
  }
}

TEST(UnpackZip, RefusesALinkMadeByTheZipTool) {
  TempFolder temp;
  fs::create_directory(temp.path() / "in");
  write(temp.path() / "in/setup.exe", "MZ");
  fs::create_symlink("/etc/passwd", temp.path() / "in/passwd");
  // The -y option stores the link itself instead of the file it points to, which checks the
  // refusal against attributes that make_zip did not write. Changing directory first keeps the
  // stored names relative. The zip program must be installed for this test.
  const std::string command = "cd '" + (temp.path() / "in").string() + "' && zip -q -y ../a.zip setup.exe passwd";
  ASSERT_EQ(std::system(command.c_str()), 0);
  fs::create_directory(temp.path() / "out");
  const auto result = unpack_zip(read(temp.path() / "a.zip"), temp.path() / "out");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "invalid update archive: the entry \"passwd\" is a link");
  EXPECT_TRUE(fs::is_empty(temp.path() / "out"));
}

TEST(UnpackZip, BrokenArchivesFail) {
  TempFolder temp;
  std::string noise(5000, '\0');
  // A run of equal bytes would compress to almost nothing. Varied ones keep the archive above the
  // 1000 bytes required below, so that an offset a third of the way in falls inside the entry's
  // data.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  const std::string archive = make_zip({{"setup.exe", noise}});
  // A ZIP's directory sits at its end, so the first half has lost it, and a lone four-byte
  // signature never had one. Both fail on opening, which gives a different message prefix from the
  // read failure further down.
  for (const std::string& bytes : {archive.substr(0, archive.size() / 2), std::string("PK\x03\x04", 4)}) {
    const auto result = unpack_zip(bytes, temp.path());
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("invalid update archive: ")) << result.error();
  }
  // Data changed after the checksum was taken: the reader's error, not a silently different file.
  std::string damaged = archive;
  ASSERT_GT(archive.size(), 1000u);
  // XOR with a non-zero value guarantees that the byte changes. The directory at the end stays
  // intact, so the archive still opens and the failure comes while the entry is being read.
  damaged[archive.size() / 3] = static_cast<char>(damaged[archive.size() / 3] ^ 0x55);  // inside the entry's data
  const auto result = unpack_zip(damaged, temp.path());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("cannot read the update archive: ")) << result.error();
}

TEST(FindInstaller, FirstExeOrMsiAtTheTop) {
  TempFolder temp;
  EXPECT_EQ(find_installer(temp.path()), std::nullopt);
  // Four decoys precede the real package: another file type, an installer in a sub-folder, a
  // directory with an .exe name and an upper-case extension. None may be picked, so the extension
  // match is case-sensitive and limited to files directly in the folder.
  write(temp.path() / "readme.txt", "");
  write(temp.path() / "sub/setup.exe", "");
  fs::create_directory(temp.path() / "folder.exe");
  write(temp.path() / "setup.EXE", "");
  EXPECT_EQ(find_installer(temp.path()), std::nullopt);
  write(temp.path() / "Quorvel.msi", "");
  EXPECT_EQ(find_installer(temp.path()), temp.path() / "Quorvel.msi");
}

// ---- installing ----

struct FakeInstall {
  // Must stay the first member: executable is initialised from its path, and members are
  // initialised in declaration order.
  TempFolder temp;
  fs::path executable = temp.path() / "bin" / "quorvel";
  // Callbacks append here in call order, which lets tests compare the whole sequence.
  std::vector<std::string> steps;
  std::vector<std::pair<fs::path, std::string>> started;
  // When set, the start callback returns this as its error, after it has logged the attempt.
  std::optional<std::string> start_fails;

  FakeInstall() { write(executable, "old program"); }

  // The callbacks capture this, so the fake must outlive the returned object. The executable path
  // is copied at the call, so a test that changes it must do so first. The exit callback only
  // logs, which lets install_update return to the test. The tmp folder is not created here: tests
  // make it when they need it, and its absence is itself a case.
  InstallSystem system() {
    return InstallSystem{
        .temp_dir = temp.path() / "tmp",
        .executable = executable,
        .system_root = std::string(R"(C:\Windows)"),
        .start_installer =
            [this](const fs::path& file, const std::string& parameters) -> Result<> {
          steps.push_back("start");
          started.emplace_back(file, parameters);
          if (start_fails) return fail(*start_fails);
          return {};
        },
        .before_exit = [this] { steps.push_back("before_exit"); },
        .exit = [this](int code) { steps.push_back("exit " + std::to_string(code)); },
    };
  }
  // The update folders made in the temporary directory.
  std::vector<fs::path> update_folders() const {
    std::vector<fs::path> out;
    // A directory_iterator on a missing path throws, so an absent tmp counts as having no folders.
    if (!fs::exists(temp.path() / "tmp")) return out;
    for (const auto& e : fs::directory_iterator(temp.path() / "tmp")) out.push_back(e.path());
    return out;
  }
};

// One argument needs quoting and the other does not, so both forms appear in the expected lines.
// No install mode is given, and the expected lines show the passive switches.
const PendingInstall update{.version = "0.1.8", .program_args = {"a b", "--plain"}};

TEST(StartInstaller, NsisInstallerIsWrittenStartedAndTheProcessEnds) {
  FakeInstall f;
  fs::create_directory(f.temp.path() / "tmp");
  const std::string installer = "MZ\x90\x00 the installer";
  ASSERT_TRUE(install_update(InstallWay::StartInstaller, installer, update, f.system()));
  // before_exit has to come ahead of the launch, and the exit after it.
  EXPECT_EQ(f.steps, (std::vector<std::string>{"before_exit", "start", "exit 0"}));
  ASSERT_EQ(f.started.size(), 1u);
  const auto& [file, parameters] = f.started[0];
  EXPECT_EQ(file.filename(), "Quorvel-0.1.8-installer.exe");
  EXPECT_TRUE(std::regex_match(file.parent_path().filename().string(), std::regex("Quorvel-0\\.1\\.8-updater-[A-Za-z0-9]{6}")));
  EXPECT_EQ(file.parent_path().parent_path(), f.temp.path() / "tmp");
  EXPECT_EQ(read(file), installer);
  EXPECT_EQ(parameters, R"(/P /R /UPDATE /ARGS "a b" --plain)");
}

TEST(StartInstaller, MsiPackageGoesThroughMsiexec) {
  FakeInstall f;
  fs::create_directory(f.temp.path() / "tmp");
  ASSERT_TRUE(install_update(InstallWay::StartInstaller, msi_magic + "package", update, f.system()));
  ASSERT_EQ(f.started.size(), 1u);
  const auto& [file, parameters] = f.started[0];
  EXPECT_EQ(file.string(), R"(C:\Windows\System32\msiexec.exe)");
  // The started file is msiexec, so the package has to be found through the single update folder.
  const auto folders = f.update_folders();
  ASSERT_EQ(folders.size(), 1u);
  const fs::path package = folders[0] / "Quorvel-0.1.8-installer.msi";
  EXPECT_EQ(read(package), msi_magic + "package");
  // Three quotes open the value: the property's own, then the doubled one that wraps a b. The
  // package path is expected without quotes, which needs a temporary directory whose name has no
  // spaces.
  EXPECT_EQ(parameters, "/i " + package.string() + R"( /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="""a b"" --plain")");
  EXPECT_EQ(f.steps.back(), "exit 0");
}

TEST(StartInstaller, ArchiveIsUnpackedAndItsInstallerStarted) {
  FakeInstall f;
  fs::create_directory(f.temp.path() / "tmp");
  const auto archive = make_zip({{"notes.txt", "n"}, {"Quorvel_0.1.8_x64-setup.exe", "MZ setup"}});
  ASSERT_TRUE(install_update(InstallWay::StartInstaller, archive, update, f.system()));
  ASSERT_EQ(f.started.size(), 1u);
  // The unpacked installer keeps its name from the archive, unlike a directly downloaded one,
  // which is named after product and version. Its parameters are the same in both cases.
  EXPECT_EQ(f.started[0].first.filename(), "Quorvel_0.1.8_x64-setup.exe");
  EXPECT_EQ(read(f.started[0].first), "MZ setup");
  EXPECT_EQ(f.started[0].second, R"(/P /R /UPDATE /ARGS "a b" --plain)");
  EXPECT_EQ(f.steps.back(), "exit 0");
}

TEST(StartInstaller, AFailedStartStillEndsTheProcess) {
  FakeInstall f;
  fs::create_directory(f.temp.path() / "tmp");
  f.start_fails = "access denied";
  // By the time the launch fails before_exit has already run; the call still reports success and
  // goes on to exit.
  ASSERT_TRUE(install_update(InstallWay::StartInstaller, "MZ", update, f.system()));
  EXPECT_EQ(f.steps, (std::vector<std::string>{"before_exit", "start", "exit 0"}));
}

TEST(StartInstaller, NothingStartsOnFailure) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  };
  // An ELF program is a recognised kind, yet it is refused here with the same message as unknown
  // bytes, because this way of installing needs something to start. In the archive without an
  // installer, the one in sub does not count.
  const std::vector<Case> cases = {
      {"unknown kind", "hello", "invalid updater binary format"},
      {"program of another system", elf_magic + "program", "invalid updater binary format"},
      {"empty", "", "invalid updater binary format"},
      {"archive without an installer", make_zip({{"readme.txt", "r"}, {"sub/setup.exe", "MZ"}}),
       "binary for the current target not found in the archive"},
      {"archive with a climbing entry", make_zip({{"setup.exe", "MZ"}, {"../../evil.exe", "MZ"}}),
       "invalid update archive: the entry \"../../evil.exe\" climbs out of its folder"},
      {"archive with a link", make_zip({{"setup.exe", "MZ", 0120777}}),
       "invalid update archive: the entry \"setup.exe\" is a link"},
  };
  for (const auto& c : cases) {
    FakeInstall f;
    fs::create_directory(f.temp.path() / "tmp");
    const auto result = install_update(InstallWay::StartInstaller, c.bytes, update, f.system());
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    // Even before_exit must not have run, so the application carries on undisturbed after a
    // refused update.
    EXPECT_TRUE(f.steps.empty()) << c.name;
    EXPECT_TRUE(f.update_folders().empty()) << c.name;  // the folder made for it is gone again
    // From tmp and the update folder inside it, two steps up lead to the fake's root, where an
    // escaped entry would land.
    EXPECT_FALSE(fs::exists(f.temp.path() / "evil.exe"));
  }
}

TEST(StartInstaller, UnwritableTemporaryFolderGivesTheSystemsMessage) {
  FakeInstall f;  // its temporary folder does not exist
  const auto result = install_update(InstallWay::StartInstaller, "MZ", update, f.system());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), std::make_error_code(std::errc::no_such_file_or_directory).message());
  EXPECT_TRUE(f.steps.empty());
}

TEST(StartInstaller, VersionThatIsNoFileNameIsRefused) {
  FakeInstall f;
  fs::create_directory(f.temp.path() / "tmp");
  // The version becomes part of folder and file names, where a slash would turn one name into a
  // path. It is refused before a folder is made.
  const auto result = install_update(InstallWay::StartInstaller, "MZ", {.version = "../../x"}, f.system());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "invalid update version for a file name: ../../x");
  EXPECT_TRUE(f.steps.empty());
  EXPECT_TRUE(f.update_folders().empty());
}

mode_t mode_of(const fs::path& file) {
  // Zeroed first, so a failed stat yields mode 0, which matches neither of the modes the tests
  // expect.
  struct stat st {};
  ::stat(file.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(ReplaceExecutable, ProgramReplacesTheRunningOne) {
  FakeInstall f;
  const std::string program = elf_magic + "\x02\x01\x01 new program";
  ASSERT_TRUE(install_update(InstallWay::ReplaceExecutable, program, update, f.system()));
  EXPECT_EQ(read(f.executable), program);
  EXPECT_EQ(mode_of(f.executable), 0755u);
  EXPECT_TRUE(f.steps.empty());  // nothing is started and the process goes on
  // The exact listing also proves that no intermediate file stays beside the program and that tmp
  // was not created.
  EXPECT_EQ(f.temp.contents(), (std::vector<std::string>{"bin", "bin/quorvel"}));
}

// The verified bytes are the bytes installed: the program is taken from the archive in memory, never
// from a file that another user could replace in between. The temporary folder is not even there.
TEST(ReplaceExecutable, ProgramInsideAnArchiveComesStraightFromIt) {
  const std::string program = elf_magic + " zipped program";
  // The second archive surrounds the program with decoys: an ELF of the same name in a sub-folder
  // ahead of it and another ELF at the top after it.
  const std::vector<ZipEntry> entries[] = {
      {{"README", "r"}, {"quorvel", program}},
      {{"docs/", ""}, {"docs/quorvel", elf_magic + " not at the top"}, {"quorvel", program}, {"quorvel-old", elf_magic}},
  };
  for (const auto& archive : entries) {
    FakeInstall f;
    const auto installed = install_update(InstallWay::ReplaceExecutable, make_zip(archive), update, f.system());
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(read(f.executable), program);
    EXPECT_EQ(mode_of(f.executable), 0755u);
    EXPECT_EQ(f.temp.contents(), (std::vector<std::string>{"bin", "bin/quorvel"}));
  }
}

TEST(ReplaceExecutable, OldProgramStaysOnFailure) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"installer", "MZ installer", "invalid updater binary format"},
      {"unknown", "text", "invalid updater binary format"},
      {"archive without a program", make_zip({{"setup.exe", "MZ"}}), "binary for the current target not found in the archive"},
      {"program only in a sub-folder", make_zip({{"bin/quorvel", elf_magic}}),
       "binary for the current target not found in the archive"},
      {"archive with a climbing entry", make_zip({{"quorvel", elf_magic}, {"../quorvel", elf_magic}}),
       "invalid update archive: the entry \"../quorvel\" climbs out of its folder"},
      {"archive with a link", make_zip({{"quorvel", elf_magic, 0120755}}),
       "invalid update archive: the entry \"quorvel\" is a link"},
  };
  for (const auto& c : cases) {
    FakeInstall f;
    fs::create_directory(f.temp.path() / "tmp");
    ::chmod(f.executable.c_str(), 0700);
    const auto result = install_update(InstallWay::ReplaceExecutable, c.bytes, update, f.system());
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_EQ(read(f.executable), "old program") << c.name;
    EXPECT_EQ(mode_of(f.executable), 0700u) << c.name;
    EXPECT_EQ(f.temp.contents(), (std::vector<std::string>{"bin", "bin/quorvel", "tmp"})) << c.name;
  }
}

TEST(ReplaceExecutable, UnwritableFolderLeavesNothingBehind) {
  FakeInstall f;
  // Changed before system() copies it. The folder does not exist, so the new program cannot be
  // written beside its target, and the system's message is passed on.
  f.executable = f.temp.path() / "missing" / "quorvel";
  const auto result = install_update(InstallWay::ReplaceExecutable, elf_magic, update, f.system());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), std::make_error_code(std::errc::no_such_file_or_directory).message());
}

}  // namespace
}  // namespace quorvel
