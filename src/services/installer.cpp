#include "services/installer.h"

#include <sodium.h>
#include <zip.h>

#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>
#include <vector>

#include "base/atomic_file.h"
#include "base/log.h"
#include "base/path_text.h"
#include "build_config.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view log_target = "updater";
constexpr std::string_view invalid_format = "invalid updater binary format";
constexpr std::string_view no_installer = "binary for the current target not found in the archive";

std::string join(const std::vector<std::string>& parts) {
  std::string line;
  for (const auto& part : parts) {
    if (!line.empty()) line += ' ';
    line += part;
  }
  return line;
}

// The version names files and a folder: nothing in it may act as a path separator or a drive.
Result<> check_version(std::string_view version) {
  const bool plain = !version.empty() && version.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                                   "abcdefghijklmnopqrstuvwxyz.+-") == std::string_view::npos;
  if (!plain) return fail("invalid update version for a file name: " + std::string(version));
  return {};
}

Result<> write_file(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (out) out.close();
  if (!out) return fail(std::error_code(errno, std::generic_category()).message());
  return {};
}

// ---- ZIP ----

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;

std::string refused(std::string_view name, std::string_view why) {
  return "invalid update archive: the entry \"" + std::string(name) + "\" " + std::string(why);
}

// The path of an entry below the folder, or why it may not be written. Backslashes count as
// separators, as they do where the installers run.
Result<fs::path> entry_path(std::string_view name) {
  if (name.empty()) return fail(refused(name, "has no name"));
  if (name.front() == '/' || name.front() == '\\') return fail(refused(name, "has an absolute name"));
  const auto letter = static_cast<unsigned char>(name.front());
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(letter)) return fail(refused(name, "names a drive"));
  fs::path relative;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") return fail(refused(name, "climbs out of its folder"));
    if (!part.empty() && part != ".") relative /= path_from_utf8(part);
    start = end + 1;
  }
  return relative;
}

// What an entry's external attributes say it is.
Result<> check_entry_kind(zip_t* archive, zip_uint64_t index, std::string_view name) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return {};
  constexpr zip_uint32_t dos_reparse_point = 0x400;
  if (attributes & dos_reparse_point) return fail(refused(name, "is a link"));
  if (system == ZIP_OPSYS_UNIX) {
    const zip_uint32_t type = (attributes >> 16) & 0170000;
    if (type == 0120000) return fail(refused(name, "is a link"));
    if (type != 0 && type != 0100000 && type != 0040000) return fail(refused(name, "is not a file or a folder"));
  }
  return {};
}

struct Entry {
  zip_uint64_t index;
  fs::path relative;
  bool folder;
};

Result<> extract(zip_t* archive, const Entry& entry, const fs::path& target) {
  std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(archive, entry.index, 0));
  if (!in) return fail(std::string("cannot read the update archive: ") + zip_strerror(archive));
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) return fail(std::error_code(errno, std::generic_category()).message());
  std::array<char, 64 * 1024> chunk{};
  for (;;) {
    const zip_int64_t n = zip_fread(in.get(), chunk.data(), chunk.size());
    if (n < 0) return fail(std::string("cannot read the update archive: ") + zip_file_strerror(in.get()));
    if (n == 0) break;
    out.write(chunk.data(), static_cast<std::streamsize>(n));
    if (!out) return fail(std::error_code(errno, std::generic_category()).message());
  }
  out.close();
  if (!out) return fail(std::error_code(errno, std::generic_category()).message());
  return {};
}

// Every entry of the archive, each checked as unpack_zip checks it; the first that is refused fails all.
Result<std::vector<Entry>> read_entries(zip_t* archive) {
  std::vector<Entry> entries;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
    if (!raw) return fail(std::string("invalid update archive: ") + zip_strerror(archive));
    const std::string_view name = raw;
    auto relative = entry_path(name);
    if (!relative) return fail(relative.error());
    if (auto ok = check_entry_kind(archive, index, name); !ok) return fail(ok.error());
    const bool is_folder = name.back() == '/' || name.back() == '\\';
    entries.push_back({index, std::move(*relative), is_folder});
  }
  return entries;
}

// The archive in memory, read in place: the bytes must outlive it.
Result<ZipArchive> open_zip(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  ZipArchive archive(source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr);
  if (!archive) {
    std::string text = std::string("invalid update archive: ") + zip_error_strerror(&error);
    if (source) zip_source_free(source);
    zip_error_fini(&error);
    return fail(text);
  }
  zip_error_fini(&error);
  return archive;
}

// An entry's bytes, up to `limit`; more fails.
Result<std::string> read_entry(zip_t* archive, zip_uint64_t index, std::size_t limit) {
  std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(archive, index, 0));
  if (!in) return fail(std::string("cannot read the update archive: ") + zip_strerror(archive));
  std::string bytes;
  std::array<char, 64 * 1024> chunk{};
  for (;;) {
    const zip_int64_t n = zip_fread(in.get(), chunk.data(), chunk.size());
    if (n < 0) return fail(std::string("cannot read the update archive: ") + zip_file_strerror(in.get()));
    if (n == 0) return bytes;
    if (static_cast<std::size_t>(n) > limit - bytes.size()) return fail("invalid update archive: an entry is too large");
    bytes.append(chunk.data(), static_cast<std::size_t>(n));
  }
}

// The first file at the archive's top level, in the archive's order, that starts as a program of this
// system does; empty when there is none.
Result<std::optional<std::string>> program_in_zip(std::string_view bytes) {
  // Far above any real program; an archive entry says what it unpacks to, not what it is.
  constexpr std::size_t kMaxProgram = 256u << 20;
  auto archive = open_zip(bytes);
  if (!archive) return fail(archive.error());
  auto entries = read_entries(archive->get());
  if (!entries) return fail(entries.error());
  for (const auto& entry : *entries) {
    if (entry.folder || std::distance(entry.relative.begin(), entry.relative.end()) != 1) continue;
    auto program = read_entry(archive->get(), entry.index, kMaxProgram);
    if (!program) return fail(program.error());
    if (update_kind(*program) == UpdateKind::Elf) return std::optional<std::string>(std::move(*program));
  }
  return std::optional<std::string>();
}

// A fresh folder for an archive's contents; removed again unless `keep` is called.
class ScratchFolder {
 public:
  explicit ScratchFolder(fs::path path) : path_(std::move(path)) {}
  ~ScratchFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }
  void keep() { path_.clear(); }

 private:
  fs::path path_;
};

// ---- the two ways ----

Result<> start_installer(std::string_view bytes, const PendingInstall& update, const InstallSystem& system) {
  const auto kind = update_kind(bytes);
  if (!kind || *kind == UpdateKind::Elf) return fail(std::string(invalid_format));
  if (auto ok = check_version(update.version); !ok) return ok;
  auto created = create_update_folder(system.temp_dir, update.version);
  if (!created) return fail(created.error());
  ScratchFolder folder(*created);

  fs::path installer;
  UpdateKind installer_kind = *kind;
  if (*kind == UpdateKind::Zip) {
    if (auto ok = unpack_zip(bytes, folder.path()); !ok) return ok;
    auto found = find_installer(folder.path());
    if (!found) return fail(std::string(no_installer));
    installer = *found;
    installer_kind = installer.extension() == ".msi" ? UpdateKind::Msi : UpdateKind::Nsis;
  } else {
    const std::string extension = *kind == UpdateKind::Msi ? ".msi" : ".exe";
    installer = folder.path() / path_from_utf8(std::string(build::product_name) + "-" + update.version + "-installer" + extension);
    if (auto ok = write_file(installer, bytes); !ok) return ok;
  }
  folder.keep();  // the installer runs from there after this process has ended

  fs::path file = installer;
  std::string parameters;
  if (installer_kind == UpdateKind::Msi) {
    file = msiexec_path(system.system_root);
    parameters = msi_parameters(configured_install_mode, installer, update.program_args);
  } else {
    parameters = nsis_parameters(configured_install_mode, update.program_args);
  }
  log::debug(log_target, "running on_before_exit hook");
  if (system.before_exit) system.before_exit();
  // Not checked: the process ends either way, and the old version stays installed.
  (void)system.start_installer(file, parameters);
  system.exit(0);
  return {};
}

Result<> replace_executable_with(std::string_view bytes, const InstallSystem& system) {
  const auto kind = update_kind(bytes);
  if (kind != UpdateKind::Elf && kind != UpdateKind::Zip) return fail(std::string(invalid_format));
  Random& random = system_random();
  if (kind == UpdateKind::Elf) return replace_executable(system.executable, bytes, random);

  // Straight from the verified archive: a copy on disk could be changed by someone else before it is read.
  auto program = program_in_zip(bytes);
  if (!program) return fail(program.error());
  if (!*program) return fail(std::string(no_installer));
  return replace_executable(system.executable, **program, random);
}

}  // namespace

// ---- the pieces ----

std::optional<UpdateKind> update_kind(std::string_view bytes) {
  using namespace std::string_view_literals;
  for (const auto zip : {"PK\x03\x04"sv, "PK\x05\x06"sv, "PK\x07\x08"sv, "PK00PK\x03\x04"sv})
    if (bytes.starts_with(zip)) return UpdateKind::Zip;
  if (bytes.starts_with("MZ")) return UpdateKind::Nsis;
  if (bytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv)) return UpdateKind::Msi;
  if (bytes.starts_with("\x7F" "ELF"sv)) return UpdateKind::Elf;
  return std::nullopt;
}

std::string escape_nsis_argument(std::string_view argument) {
  const bool quote = argument.empty() || argument.find_first_of(" \t/") != std::string_view::npos;
  std::string out;
  if (quote) out += '"';
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes right before a quotation mark would escape it: doubled, then the mark escaped.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  // The closing quotation mark must not be escaped by the argument's own trailing backslashes.
  out.append(quote ? backslashes * 2 : backslashes, '\\');
  if (quote) out += '"';
  return out;
}

std::string escape_msi_argument(std::string_view argument) {
  if (argument.empty()) return R"("""")";
  if (argument.find_first_of(" \"") == std::string_view::npos) return std::string(argument);
  std::string escaped;
  for (const char c : argument) {
    if (c == '"') escaped += R"("""")";
    else escaped += c;
  }
  const auto equals = escaped.find('=');
  if (escaped.starts_with('-') && equals != std::string::npos)
    return escaped.substr(0, equals) + R"(="")" + escaped.substr(equals + 1) + R"("")";
  return R"("")" + escaped + R"("")";
}

std::string nsis_parameters(InstallMode mode, const std::vector<std::string>& program_args,
                            const std::vector<std::string>& extra_installer_args) {
  std::vector<std::string> parts;
  if (mode == InstallMode::Quiet) parts = {"/S", "/R"};
  if (mode == InstallMode::Passive) parts = {"/P", "/R"};
  parts.push_back("/UPDATE");
  parts.push_back("/ARGS");
  for (const auto& argument : program_args) parts.push_back(escape_nsis_argument(argument));
  parts.insert(parts.end(), extra_installer_args.begin(), extra_installer_args.end());
  return join(parts);
}

std::string msi_parameters(InstallMode mode, const fs::path& package, const std::vector<std::string>& program_args,
                           const std::vector<std::string>& extra_installer_args) {
  // Quoted when it holds spaces (a user folder such as "C:\Users\Ann Lee\..."), so that it stays one
  // argument; Windows file names cannot hold a quotation mark.
  std::string package_text = utf8(package);
  if (package_text.find_first_of(" \t") != std::string::npos) package_text = '"' + package_text + '"';
  std::vector<std::string> parts{"/i", package_text};
  parts.push_back(mode == InstallMode::BasicUi ? "/qb+" : mode == InstallMode::Quiet ? "/quiet" : "/passive");
  parts.push_back("/promptrestart");
  parts.insert(parts.end(), extra_installer_args.begin(), extra_installer_args.end());
  parts.push_back("AUTOLAUNCHAPP=True");
  std::vector<std::string> escaped;
  for (const auto& argument : program_args) escaped.push_back(escape_msi_argument(argument));
  parts.push_back("LAUNCHAPPARGS=\"" + join(escaped) + "\"");
  return join(parts);
}

fs::path msiexec_path(const std::optional<std::string>& system_root) {
  if (!system_root) return "msiexec.exe";
  return path_from_utf8(*system_root + "\\System32\\msiexec.exe");
}

Result<fs::path> create_update_folder(const fs::path& temp_dir, std::string_view version) {
  constexpr std::string_view symbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const std::string prefix = std::string(build::product_name) + "-" + std::string(version) + "-updater-";
  for (;;) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) name += symbols[randombytes_uniform(static_cast<std::uint32_t>(symbols.size()))];
    const fs::path folder = temp_dir / path_from_utf8(name);
    auto created = create_new_owner_only_folder(folder);
    if (!created) return fail(created.error());
    if (*created) return folder;
    // The name exists already: another one is drawn.
  }
}

Result<> unpack_zip(std::string_view bytes, const fs::path& folder) {
  auto archive = open_zip(bytes);
  if (!archive) return fail(archive.error());
  // Every name is checked before anything is written, so a refused archive leaves the folder empty.
  auto entries = read_entries(archive->get());
  if (!entries) return fail(entries.error());
  for (const auto& entry : *entries) {
    const fs::path target = folder / entry.relative;
    std::error_code ec;
    fs::create_directories(entry.folder ? target : target.parent_path(), ec);
    if (ec) return fail(ec.message());
    if (entry.folder) continue;
    if (auto ok = extract(archive->get(), entry, target); !ok) return ok;
  }
  return {};
}

std::optional<fs::path> find_installer(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto extension = it->path().extension();
    if ((extension == ".exe" || extension == ".msi") && it->is_regular_file(ec)) return it->path();
  }
  return std::nullopt;
}

Result<> install_update(InstallWay way, std::string_view bytes, const PendingInstall& update, const InstallSystem& system) {
  if (way == InstallWay::StartInstaller) return start_installer(bytes, update, system);
  return replace_executable_with(bytes, system);
}

}  // namespace quorvel
