// modelora: the stand-in host as a program. It starts in a host folder, loads the packages
// its plug-in list names as the host does, runs script lines, script files and toolbar
// buttons in the order given, and prints the scene when the work is done.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "modelora/host.h"
#include "modelora/host_folder.h"
#include "modelora/image.h"
#include "modelora/package_loader.h"
#include "modelora/scene_dump.h"
#include "platform/base/read_file.h"
#include "platform/base/utf.h"
#include "platform/win/codepage.h"
#include "platform/win/dialogs.h"

namespace {

constexpr const char* kUsage =
    "usage: modelora --init DIR\n"
    "       modelora [--home DIR] [-e LINE | -f FILE | --click CAPTION | --answer PATH]...\n"
    "                [--toolbars] [--dump] [--json] [--stop-at-failure]\n"
    "  --init DIR       make DIR a host folder with an empty plug-in list and record it\n"
    "  --home DIR       start in DIR instead of the recorded host folder\n"
    "  -e LINE          run a script line, e.g. ZiKOLAPlugin.Import('', 'scene.fbx', 0)\n"
    "  -f FILE          run each line of a script file\n"
    "  --click CAPTION  press the toolbar button with that caption\n"
    "  --answer PATH    answer the next file dialog with PATH\n"
    "  --toolbars       print the toolbars once the packages are loaded\n"
    "  --dump, --json   print the scene as a tree, or as JSON, when the work is done\n"
    "  --stop-at-failure  end the run at the first failure: no work after it, no scene printed\n";

struct Action {
  enum Kind { kLine, kScriptFile, kClick } kind;
  std::string text;
};

struct Options {
  std::string init;
  std::string home;
  std::vector<Action> actions;
  std::deque<std::string> answers;
  bool toolbars = false;
  bool dump = false;
  bool json = false;
  bool stopAtFailure = false;
  bool help = false;
};

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const kola::utf::Utf8Step step = kola::utf::DecodeUtf8(text, i);
    if (!step.ok) return false;
    i += step.used;
  }
  return true;
}

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      options.help = true;
      continue;
    }
    if (option == "--stop-at-failure") {
      options.stopAtFailure = true;
      continue;
    }
    if (option == "--toolbars" || option == "--dump" || option == "--json") {
      (option == "--toolbars" ? options.toolbars : option == "--dump" ? options.dump : options.json) = true;
      continue;
    }
    const bool takesValue = option == "--init" || option == "--home" || option == "-e" || option == "-f" ||
                            option == "--click" || option == "--answer";
    if (!takesValue) {
      error = "unknown option \"" + option + "\"";
      return false;
    }
    if (i + 1 >= argc) {
      error = option + " needs a value";
      return false;
    }
    std::string value = argv[++i];
    if (option == "--init") {
      options.init = std::move(value);
    } else if (option == "--home") {
      options.home = std::move(value);
    } else if (option == "--answer") {
      // The dialog hands the plug-in UTF-16: a byte that is not UTF-8 would name another file.
      if (!IsUtf8(value)) {
        error = "--answer \"" + value + "\": the path holds a byte that is not UTF-8";
        return false;
      }
      options.answers.push_back(std::move(value));
    } else {
      const Action::Kind kind = option == "-e" ? Action::kLine : option == "-f" ? Action::kScriptFile : Action::kClick;
      options.actions.push_back({kind, std::move(value)});
    }
  }
  if (!options.init.empty() && !options.home.empty()) {
    error = "--init and --home both name a folder; give one";
    return false;
  }
  return true;
}

void Fail(const std::string& text) { std::fprintf(stderr, "modelora: %s\n", text.c_str()); }

// Loads every package the list names; false when the list or any package failed.
bool LoadListedPackages(modelora::Host& host, const std::string& folder,
                        std::vector<std::unique_ptr<modelora::LoadedPackage>>& loaded) {
  std::vector<modelora::ListedPackage> listed;
  std::string error;
  if (!modelora::ReadPluginList(folder, listed, error)) {
    Fail("the plug-in list can't be read, so no package is loaded: " + error);
    return false;
  }
  bool ok = true;
  for (const modelora::ListedPackage& package : listed) {
    auto slot = std::make_unique<modelora::LoadedPackage>();
    std::string reason;
    const HRESULT hr = modelora::LoadPackage(host, kola::AnsiToWide(package.file), *slot, reason);
    if (FAILED(hr)) {
      // The reason ends with the result's name.
      Fail("package \"" + package.name + "\" (" + package.path + ") not loaded: " + reason);
      ok = false;
      continue;
    }
    loaded.push_back(std::move(slot));
  }
  return ok;
}

HRESULT RunAction(modelora::Host& host, const Action& action, bool stopAtFailure) {
  switch (action.kind) {
    case Action::kLine: return host.Scripts().RunLine(action.text);
    case Action::kClick: return host.ClickButton(action.text);
    case Action::kScriptFile: {
      // Read with the system's calls, so that a folder or a read error is an errno to report
      // (a stream throws on some), and pipes such as <(...) read as files do.
      std::string script;
      if (const int error = kola::ReadWholeFile(action.text, script, false)) {
        const HRESULT hr = HResultFromWin32(error == ENOENT ? 2 : error == EACCES ? 5 : 30);  // not found, denied, read fault
        Fail(action.text + ": cannot be read: " + std::strerror(error) + ": " + modelora::HResultName(hr));
        return hr;
      }
      return host.Scripts().Run(script, stopAtFailure);
    }
  }
  return E_UNEXPECTED;
}

int Run(Options& options) {
  if (!options.init.empty()) {
    std::string error;
    if (!modelora::InitHostFolder(options.init, error)) {
      Fail(error);
      return 1;
    }
    if (options.actions.empty() && !options.dump && !options.json && !options.toolbars) return 0;
    options.home = options.init;
  }
  std::string folder = options.home;
  if (folder.empty()) {
    std::string error;
    folder = modelora::RecordedHostFolder(error);
    if (folder.empty()) {
      Fail(error + "; make a host folder with \"modelora --init DIR\", or name one with --home DIR");
      return 2;
    }
  }

  // Answers given on the command line go to the dialogs in turn; after them a dialog asks on
  // the terminal, as it does without answers.
  kola::SetFileDialogHook([&options](const kola::FileDialogRequest& request, std::u16string& path) {
    if (options.answers.empty()) return kola::AskFileOnTerminal(request, path);
    path = kola::AnsiToWide(options.answers.front());
    options.answers.pop_front();
    return true;
  });

  // A texture that cannot be read is named with the reason; the import goes on without its
  // pixels and the run's result stays as it is.
  modelora::SetImageLoadNotice([](const std::string& reason) { Fail("image not loaded: " + reason); });

  bool ok = true;
  {
    kola::ComPtr<modelora::Host> host = modelora::Host::CreateWithScene();
    if (!host) {
      Fail("the host could not be made: " + modelora::HResultName(E_OUTOFMEMORY));
      return 1;
    }
    host->Scripts().Output()->SetFailureSink([](std::string_view line) { Fail(std::string(line)); });
    std::vector<std::unique_ptr<modelora::LoadedPackage>> packages;
    ok = LoadListedPackages(*host.Get(), folder, packages);
    if (options.toolbars) std::cout << host->ToolbarsText();
    // Work that builds on what failed (an export after a failed import) is not done.
    const bool stop = options.stopAtFailure;
    for (const Action& action : options.actions) {
      if (!ok && stop) break;
      if (FAILED(RunAction(*host.Get(), action, stop))) ok = false;
    }
    errno = 0;
    if (ok || !stop) {
      if (options.dump) std::cout << modelora::DumpSceneTree(*host.Get());
      if (options.json) std::cout << modelora::DumpSceneJson(*host.Get()) << '\n';
    }
    // What was printed is the run's result: a write that failed (a full disk) fails the run.
    std::cout.flush();
    if (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout)) {
      const int error = errno;
      Fail(std::string("the output could not be written: ") + (error ? std::strerror(error) : "write error"));
      ok = false;
    }
    // The packages go before the host, last loaded first, as the host shuts down.
    while (!packages.empty()) packages.pop_back();
  }
  kola::SetFileDialogHook({});
  modelora::SetImageLoadNotice({});
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Past the file-size limit a write would end the program by SIGXFSZ, with a cut output and
  // no word of why: ignored, the write fails with EFBIG and is reported as any failed write.
  std::signal(SIGXFSZ, SIG_IGN);
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) {
    Fail(error);
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  return Run(options);
}
