/*
 * Holds the process-wide settings store, the registry of reader and writer objects, and the
 * importer and exporter that look one up by number and run it inside Guarded. An importer takes
 * its format number first, then Initialize checks the path and that number, then Import reads; the
 * exporter follows the same order with Export. Each keeps only the last Failure, which is cleared
 * at the start of every Initialize and every run. The switch that decides whether internal errors
 * end the run also lives here.
 */
#include "platform/fbx/io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/alloc_fault.h"
#include "platform/base/case_fold.h"
#include "platform/fbx/format_table.h"

namespace fbx {

namespace {

// A function-local static, so the build flag or the environment is read once, on first use, and
// later changes only go through SetInternalErrorsEndTheRun.
std::atomic<bool>& InternalErrorsFatal() {
#ifdef KOLA_FATAL_INTERNAL_ERRORS
  static std::atomic<bool> fatal{true};
#else
  static std::atomic<bool> fatal{[] {
    const char* value = std::getenv("KOLA_FATAL_INTERNAL_ERRORS");
    // Any non-empty value except "0" turns it on, so "1" and "false" both make internal errors
    // fatal.
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
  }()};
#endif
  return fatal;
}

}  // namespace

bool InternalErrorsEndTheRun() { return InternalErrorsFatal().load(); }
void SetInternalErrorsEndTheRun(bool fatal) { InternalErrorsFatal().store(fatal); }

// ---- IOSettings

IOSettings& IOSettings::Instance() {
  static IOSettings settings;
  return settings;
}

void IOSettings::SetBoolProp(std::string_view path, bool value) {
  bools_.insert_or_assign(std::string(path), value);
  // Logged on every set, even when the value does not change.
  Append(std::string(path) + (value ? "=true" : "=false"));
}

void IOSettings::SetStringProp(std::string_view path, std::string_view value) {
  strings_.insert_or_assign(std::string(path), std::string(value));
  // The value goes between quotes as given: SetStringProp("A|B", "x") logs A|B="x".
  Append(std::string(path) + "=\"" + std::string(value) + "\"");
}

void IOSettings::Append(std::string entry) {
  // Drops the older half when full: amortised constant time, and at least kLogKept kept.
  if (log_.size() >= 2 * kLogKept) log_.erase(log_.begin(), log_.end() - static_cast<std::ptrdiff_t>(kLogKept));
  log_.push_back(std::move(entry));
}

bool IOSettings::GetBoolProp(std::string_view path, bool fallback) const {
  // The std::less<> comparator lets a string_view be looked up without building a std::string.
  const auto it = bools_.find(path);
  return it == bools_.end() ? fallback : it->second;
}

std::string IOSettings::GetStringProp(std::string_view path, std::string_view fallback) const {
  const auto it = strings_.find(path);
  return it == strings_.end() ? std::string(fallback) : it->second;
}

void IOSettings::Reset() {
  bools_.clear();
  strings_.clear();
  log_.clear();
}

// ---- Registry

namespace {

// Takes the text after the last dot only when that dot comes after the last '/': "a/B.OBJ" gives
// "obj", while "dir.v2/file" and "file." give an empty string, which DetectReaderFileFormat treats
// as no match.
std::string LowerEnding(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return kola::FoldAscii(std::string(path.substr(dot + 1)));
}

}  // namespace

// Built from the format table, so each reader and writer sits at the number its row gives it.
IOPluginRegistry::IOPluginRegistry() : readers_(MakeBuiltInReaders()), writers_(MakeBuiltInWriters()) {}

IOPluginRegistry& IOPluginRegistry::Instance() {
  static IOPluginRegistry registry;
  return registry;
}

bool IOPluginRegistry::DetectReaderFileFormat(std::string_view path, int& format) const {
  const std::string ext = LowerEnding(path);
  if (ext.empty()) return false;
  // Searched in number order, so the first reader listing the ending wins, including any that
  // RegisterReader put ahead; `format` is left untouched when none does.
  for (size_t i = 0; i < readers_.size(); ++i) {
    const auto exts = readers_[i]->Extensions();
    if (std::find(exts.begin(), exts.end(), ext) != exts.end()) {
      format = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

Reader* IOPluginRegistry::GetReader(int format) const {
  // Numbers outside the vector give null; Initialize, Import and Export report null as an
  // unsupported format or an uninitialised object.
  return format >= 0 && format < GetReaderFormatCount() ? readers_[static_cast<size_t>(format)].get() : nullptr;
}

Writer* IOPluginRegistry::GetWriter(int format) const {
  return format >= 0 && format < GetWriterFormatCount() ? writers_[static_cast<size_t>(format)].get() : nullptr;
}

bool IOPluginRegistry::WriterIsFBX(int format) const {
  const Writer* w = GetWriter(format);
  return w && w->IsFbx();
}

std::string IOPluginRegistry::GetWriterFormatDescription(int format) const {
  const Writer* w = GetWriter(format);
  return w ? w->Description() : std::string();
}

int IOPluginRegistry::RegisterReader(std::unique_ptr<Reader> reader) {
  // Inserting at the front moves every other reader up by one, so a number taken before this call
  // then names a different reader, and the native number 0 becomes the new reader.
  readers_.insert(readers_.begin(), std::move(reader));
  return 0;
}

void IOPluginRegistry::RemoveReader(Reader* reader) {
  // Matches by identity, destroys the reader, and moves the readers after it back down by one.
  std::erase_if(readers_, [&](const std::unique_ptr<Reader>& r) { return r.get() == reader; });
}

std::unique_ptr<Writer> IOPluginRegistry::ReplaceWriter(int format, std::unique_ptr<Writer> writer) {
  if (format < 0 || format >= GetWriterFormatCount()) return nullptr;
  // The swap leaves the old writer in the parameter, which is handed back; the count of writers
  // stays the same.
  std::swap(writers_[static_cast<size_t>(format)], writer);
  return writer;
}

// ---- Importer

Importer* Importer::Create(Manager* manager, std::string) {
  // Fails when no manager is given or the allocation-fault hook says to; the manager and name are
  // otherwise unused.
  if (!manager || kola::AllocationShouldFail()) return nullptr;
  return new (std::nothrow) Importer();
}

bool Importer::Initialize(const std::string& path) {
  // Every Initialize starts over, and clearing passwordRefused_ lets the next Import read again.
  initialized_ = false;
  passwordRefused_ = false;
  path_ = path;
  failure_ = {};
  const auto fail = [&](ImportError code, std::string reason) {
    failure_ = {code, std::move(reason), path};
    return false;
  };
  // One open answers both questions: can it be read, and is it a file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(ImportError::kFileNotFound, "cannot open \"" + path + "\": " + std::strerror(errno));
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (!regular) return fail(ImportError::kFileNotFound, "cannot open \"" + path + "\": not a file");
  // The format is checked here, so SetFileFormat has to come first; a number changed afterwards is
  // caught again by Import.
  if (!IOPluginRegistry::Instance().GetReader(format_)) {
    return fail(ImportError::kUnsupportedFormat, "no reader for this file format");
  }
  initialized_ = true;
  return true;
}

bool Importer::IsFBX() const {
  const Reader* r = IOPluginRegistry::Instance().GetReader(format_);
  return initialized_ && r && r->IsFbx(path_);
}

bool Importer::Import(Scene* scene) {
  Reader* r = IOPluginRegistry::Instance().GetReader(format_);
  if (!initialized_ || !scene || !r) {
    failure_ = {ImportError::kFileNotFound, "the importer was not initialised", path_};
    return false;
  }
  // Repeating Import after a password failure from a reader that ignores passwords returns at
  // once, since another read would fail the same way.
  if (passwordRefused_) return false;  // failure_ still says why
  failure_ = {};
  // The one place where what a reader throws becomes its failure.
  if (Guarded(path_, false, failure_, [&] { return r->Read(path_, *scene, IOSettings::Instance(), failure_); })) {
    return true;
  }
  // Set only for a password failure from a reader that reads no password, and cleared by the next
  // Initialize.
  passwordRefused_ = failure_.code == ImportError::kPasswordError && !r->ReadsPassword();
  return false;
}

// ---- Exporter

Exporter* Exporter::Create(Manager* manager, std::string) {
  if (!manager || kola::AllocationShouldFail()) return nullptr;
  return new (std::nothrow) Exporter();
}

bool Exporter::Initialize(const std::string& path) {
  initialized_ = false;
  path_ = path;
  failure_ = {};
  struct stat st {};
  // Rejects an empty path, a trailing '/', or an existing folder; an existing file is accepted and
  // later replaced.
  if (path.empty() || path.back() == '/' || (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
    failure_ = {ImportError::kCannotWrite, "\"" + path + "\" is not a file name", path};
    return false;
  }
  const size_t slash = path.find_last_of('/');
  // "out.obj" gives ".", "/out.obj" gives "/", and "a/b/out.obj" gives "a/b"; only write access to
  // the folder is checked, not to the file itself.
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  if (::access(folder.c_str(), W_OK) != 0) {
    failure_ = {ImportError::kCannotWrite, "cannot create \"" + path + "\": " + std::strerror(errno), path};
    return false;
  }
  initialized_ = true;
  return true;
}

bool Exporter::Export(Scene* scene) {
  Writer* w = IOPluginRegistry::Instance().GetWriter(format_);
  if (!initialized_ || !scene || !w) {
    failure_ = {ImportError::kCannotWrite, "the exporter was not initialised", path_};
    return false;
  }
  failure_ = {};
  // Only a bug's exception leaves a writer, and only where bugs end the run.
  return Guarded(path_, true, failure_, [&] { return w->Write(*scene, path_, IOSettings::Instance(), failure_); });
}

}  // namespace fbx
