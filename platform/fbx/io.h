// File access: the process-wide IO settings, the registry of readers and writers, and the
// importer and exporter that drive them.
#pragma once

#include <exception>
#include <new>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fbx/scene.h"

namespace fbx {

// Options by path ("Import|AdvOptGrp|FileFormat|Fbx|Material"), kept once per process
// until changed. Every set is also logged, in order, so tests can see what was asked; the
// log keeps the most recent sets only (at least kLogKept), so a long-running process does
// not grow it without end.
class IOSettings {
 public:
  static IOSettings& Instance();

  void SetBoolProp(std::string_view path, bool value);
  void SetStringProp(std::string_view path, std::string_view value);
  // The value last set under `path`, or `fallback` when none was.
  bool GetBoolProp(std::string_view path, bool fallback) const;
  std::string GetStringProp(std::string_view path, std::string_view fallback) const;

  // "path=true", "path=false" or "path=\"text\"" for each set, oldest first.
  const std::vector<std::string>& Log() const { return log_; }
  static constexpr size_t kLogKept = 256;
  void ClearLog() { log_.clear(); }
  // Forgets every option (for tests that need a fresh process's state).
  void Reset();

 private:
  std::map<std::string, bool, std::less<>> bools_;
  std::map<std::string, std::string, std::less<>> strings_;
  void Append(std::string entry);
  std::vector<std::string> log_;
};

// The OBJ writer's first lines: when set (not empty), this one line takes the place of
// the writer's own four comment lines.
inline constexpr std::string_view kObjHeaderOption = "Export|AdvOptGrp|Obj|Header";

// Why an import failed; kPasswordError is the code the password retry looks for.
enum class ImportError : int32_t {
  kSuccess = 0,
  kFileNotFound = 1,
  kFileCorrupted = 2,
  kUnsupportedVersion = 3,
  kUnsupportedFormat = 4,
  kOutOfMemory = 5,
  kPasswordError = 9,
  kCannotWrite = 10,  // an export's failure
};

// Why an import or an export failed: what kind of failure (kCannotWrite for any failed
// write), the reason a user reads, and where it happened (the file). Readers fill one; the
// importer and exporter keep the last; the scene container turns it into its HRESULT.
struct Failure {
  ImportError code = ImportError::kSuccess;
  std::string reason;
  std::string where;
};

// Fills `failure` and returns false, for a reader that stops where it stands.
inline bool Refuse(Failure& failure, ImportError code, std::string reason) {
  failure.code = code;
  failure.reason = std::move(reason);
  return false;
}

// Thrown from deep inside a reader or writer to stop it; Guarded makes it the failure.
struct Refusal {
  ImportError code;
  std::string reason;
};

// Whether an exception other than a refusal or out of memory ends the run (Guarded throws
// it on) rather than becoming a failure. Such an exception is a bug, not a damaged file, so
// fuzz and sanitizer builds (KOLA_FATAL_INTERNAL_ERRORS) and the tests (the environment
// variable of that name, not "0") let it through; a release build reports it.
bool InternalErrorsEndTheRun();
void SetInternalErrorsEndTheRun(bool fatal);

// Runs `work` (true when it succeeded, `failure` filled when not), turning a refusal it
// throws into the failure of `doing` the file at `where`, and out of memory likewise. Any
// other exception is a bug: thrown on when InternalErrorsEndTheRun, else a failure whose
// reason says it was an internal error.
template <typename Work>
bool Guarded(const std::string& where, bool writing, Failure& failure, Work&& work) {
  const std::string what = "\"" + where + "\" could not be " + (writing ? "written" : "read");
  const ImportError otherwise = writing ? ImportError::kCannotWrite : ImportError::kFileCorrupted;
  try {
    if (work()) return true;
    if (failure.code == ImportError::kSuccess) failure.code = otherwise;
  } catch (const Refusal& refusal) {
    failure.code = refusal.code;
    failure.reason = refusal.reason;
  } catch (const std::bad_alloc&) {
    failure.code = ImportError::kOutOfMemory;
    failure.reason = what + ": out of memory";
  } catch (const std::exception& e) {
    if (InternalErrorsEndTheRun()) throw;
    failure.code = otherwise;
    failure.reason = what + ": internal error (" + e.what() + ")";
  } catch (...) {
    if (InternalErrorsEndTheRun()) throw;
    failure.code = otherwise;
    failure.reason = what + ": internal error";
  }
  failure.where = where;
  return false;
}

// A reader of one file format.
class Reader {
 public:
  virtual ~Reader() = default;
  // File endings, lower case without the dot ("fbx").
  virtual std::vector<std::string> Extensions() const = 0;
  virtual std::string Description() const = 0;
  // Whether the file at `path` is in the FBX format (asked after a successful open).
  virtual bool IsFbx(const std::string& path) const = 0;
  // Whether the reader reads the import password setting. One that does not fails the
  // same way whatever the password, so a retry with another one need not read again.
  virtual bool ReadsPassword() const { return false; }
  // Reads the file into `scene`; on failure fills `failure` and returns false. What it
  // throws is made a failure by the importer.
  virtual bool Read(const std::string& path, Scene& scene, const IOSettings& settings, Failure& failure) = 0;
};

// A writer of one file format. Writers write beside the target and rename over it only
// when the whole file is written (kola::ReplaceFile).
class Writer {
 public:
  virtual ~Writer() = default;
  virtual std::string Description() const = 0;
  virtual bool IsFbx() const = 0;
  // Writes the scene to `path`; on failure fills `failure` and returns false.
  virtual bool Write(const Scene& scene, const std::string& path, const IOSettings& settings, Failure& failure) = 0;
};

// The readers and writers, numbered in registration order. Writers: 0 FBX binary (native),
// 1 FBX ascii, 2 FBX encrypted, 3 DXF, 4 3DS, 5 OBJ, 6 COLLADA. Readers: FBX (native), DXF,
// OBJ, 3DS, COLLADA.
class IOPluginRegistry {
 public:
  static IOPluginRegistry& Instance();

  // Finds a reader for the path's ending (compared without regard to case).
  bool DetectReaderFileFormat(std::string_view path, int& format) const;
  int GetNativeReaderFormat() const { return 0; }
  int GetReaderFormatCount() const { return static_cast<int>(readers_.size()); }
  Reader* GetReader(int format) const;

  int GetWriterFormatCount() const { return static_cast<int>(writers_.size()); }
  int GetNativeWriterFormat() const { return 0; }
  bool WriterIsFBX(int format) const;
  std::string GetWriterFormatDescription(int format) const;
  Writer* GetWriter(int format) const;

  // Adds a reader ahead of the built-in ones (tests use this for formats of their own);
  // returns its format number. RemoveReader takes it out again.
  int RegisterReader(std::unique_ptr<Reader> reader);
  void RemoveReader(Reader* reader);
  // Puts `writer` in place of writer `format` and hands back the one it replaced (tests
  // use this to see which writer a save chose); null for a format outside the table.
  std::unique_ptr<Writer> ReplaceWriter(int format, std::unique_ptr<Writer> writer);

 private:
  IOPluginRegistry();
  std::vector<std::unique_ptr<Reader>> readers_;
  std::vector<std::unique_ptr<Writer>> writers_;
};

class Importer {
 public:
  static Importer* Create(Manager* manager, std::string name);
  void Destroy() { delete this; }

  void SetFileFormat(int format) { format_ = format; }
  // False when the file cannot be opened for reading or the format is unknown.
  bool Initialize(const std::string& path);
  bool IsFBX() const;
  bool Import(Scene* scene);
  ImportError GetLastErrorCode() const { return failure_.code; }
  const std::string& GetLastErrorString() const { return failure_.reason; }
  const Failure& GetLastFailure() const { return failure_; }

 private:
  Importer() = default;
  ~Importer() = default;
  int format_ = 0;
  std::string path_;
  bool initialized_ = false;
  // The last import of this file failed for its password, with a reader that reads none.
  bool passwordRefused_ = false;
  Failure failure_;
};

class Exporter {
 public:
  static Exporter* Create(Manager* manager, std::string name);
  void Destroy() { delete this; }

  // False when the file could not be created: its folder is missing or not writable, or
  // the path names a folder.
  bool Initialize(const std::string& path);
  void SetFileFormat(int format) { format_ = format; }
  bool Export(Scene* scene);
  const std::string& GetLastErrorString() const { return failure_.reason; }
  const Failure& GetLastFailure() const { return failure_; }

 private:
  Exporter() = default;
  ~Exporter() = default;
  int format_ = 0;
  std::string path_;
  bool initialized_ = false;
  Failure failure_;
};

}  // namespace fbx
