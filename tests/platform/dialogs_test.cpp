// The file dialogs over their hook: what the hook is shown, the default extension applied
// as the dialog applies it, and malformed requests.
#include <gtest/gtest.h>

#include "platform/win/codepage.h"
#include "platform/win/dialogs.h"

namespace {

struct Dialogs : ::testing::Test {
  void TearDown() override { kola::SetFileDialogHook({}); }
  // Runs a save dialog whose hook answers `typed`; the path the caller gets, or "" for none.
  std::u16string Save(std::u16string typed, const OLECHAR* extension = u"obj", DWORD size = 260) {
    kola::SetFileDialogHook([&](const kola::FileDialogRequest& request, std::u16string& path) {
      shown = request;
      filter.assign(request.filter);
      path = typed;
      return !typed.empty();
    });
    buffer.assign(size, u'\0');
    OPENFILENAMEW request{};
    request.lStructSize = sizeof(OPENFILENAMEW);
    request.lpstrFilter = u"Obj (*.obj)\0*.obj\0All\0*.*\0";
    request.lpstrFile = buffer.data();
    request.nMaxFile = size;
    request.lpstrTitle = u"Save it";
    request.lpstrDefExt = extension;
    request.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT;
    if (!GetSaveFileNameW(&request)) return u"";
    return std::u16string(buffer.data());
  }
  kola::FileDialogRequest shown;
  std::u16string filter;
  std::u16string buffer;
};

TEST_F(Dialogs, DefaultExtensionOnlyForANameWithoutOne) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"/out/scene", u"/out/scene.obj"},
      {u"/out/scene.txt", u"/out/scene.txt"},
      {u"/out.d/scene", u"/out.d/scene.obj"},  // a dot in a folder is no extension
      {u"scene.OBJ", u"scene.OBJ"},
  };
  for (const auto& [typed, got] : cases) EXPECT_EQ(Save(typed), got) << kola::WideToAnsi(typed);
  EXPECT_EQ(Save(u"/out/scene", nullptr), u"/out/scene") << "no default extension";
  EXPECT_TRUE(shown.save);
  EXPECT_EQ(shown.title, u"Save it");
  EXPECT_EQ(filter, std::u16string(u"Obj (*.obj)\0*.obj\0All\0*.*\0", 26)) << "the list up to its closing empty entry";
  EXPECT_EQ(shown.flags, OFN_EXPLORER | OFN_OVERWRITEPROMPT);
}

TEST_F(Dialogs, CancelAndMalformedRequests) {
  EXPECT_EQ(Save(u""), u"") << "cancelled";
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_EQ(Save(u"/a/long/name", u"obj", 8), u"") << "the buffer is too small";
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
  OPENFILENAMEW wrong{};
  wrong.lStructSize = 88;
  EXPECT_EQ(GetOpenFileNameW(&wrong), FALSE);
  EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
  EXPECT_EQ(GetOpenFileNameW(nullptr), FALSE);
}

}  // namespace
