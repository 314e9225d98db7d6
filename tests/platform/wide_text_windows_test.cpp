// Windows only: the paths the wide calls are given, and what tells files apart.

#include "platform/wide_text_windows.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "platform/file_io.h"
#include "support/fixtures.h"

namespace tavrik {
namespace {

// The plain form is kept while the full path fits it, whatever was typed: a short
// relative path under a deep current folder goes out in the long form too.
TEST(SystemPath, TheFullPathsLengthDecidesTheForm) {
  const test::TempDir dir;
  const std::wstring deep = platform::utf16_from_utf8(dir / std::string(200 - dir.path().size(), 'd'));
  ASSERT_TRUE(std::filesystem::create_directory(deep));
  wchar_t before[MAX_PATH];
  ASSERT_NE(0u, GetCurrentDirectoryW(MAX_PATH, before));
  ASSERT_TRUE(SetCurrentDirectoryW(deep.c_str()));
  const std::wstring near_limit = platform::system_path(std::string(30, 'n'));
  const std::wstring past_limit = platform::system_path(std::string(60, 'p'));
  SetCurrentDirectoryW(before);
  std::filesystem::remove(deep);
  EXPECT_EQ(std::wstring(30, L'n'), near_limit);
  EXPECT_EQ(L"\\\\?\\" + deep + L"\\" + std::wstring(60, L'p'), past_limit);
}

// A long path on a share goes out as "\\?\UNC\server\share\...", a device path as
// it stands, and one in the long form already is not changed.
TEST(SystemPath, SharesAndDevicesKeepTheirKind) {
  const std::string tail = std::string(150, 'a') + "\\" + std::string(150, 'b');
  EXPECT_EQ(L"\\\\?\\UNC\\server\\share\\" + platform::utf16_from_utf8(tail),
            platform::system_path("\\\\server\\share\\" + tail));
  EXPECT_EQ(L"\\\\?\\UNC\\server\\share\\" + platform::utf16_from_utf8(tail),
            platform::system_path("//server/share/" + tail));
  for (const std::string& as_is : {std::string("\\\\.\\NUL"), "\\\\.\\pipe\\" + tail, "\\\\?\\C:\\" + tail}) {
    EXPECT_EQ(platform::utf16_from_utf8(as_is), platform::system_path(as_is)) << as_is;
  }
  EXPECT_EQ(L"\\\\.\\pipe\\" + platform::utf16_from_utf8(tail), platform::system_path("//./pipe/" + tail));
}

// A link at the end of a path has an identity of its own, not its target's.
TEST(FileIdentity, DoesNotFollowALinkAtTheEnd) {
  const test::TempDir dir;
  const std::string target = dir / "target.bin";
  const std::string link = dir / "link.bin";
  test::write_file(target, {1, 2, 3});
  constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  // Wine answers that it made the link and makes nothing.
  if (!CreateSymbolicLinkW(platform::utf16_from_utf8(link).c_str(), platform::utf16_from_utf8(target).c_str(),
                           kUnprivileged) ||
      GetFileAttributesW(platform::utf16_from_utf8(link).c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "no symbolic link could be made here";
  }
  platform::FileIdentity of_target;
  platform::FileIdentity of_link;
  ASSERT_TRUE(platform::identity_at(target, of_target));
  ASSERT_TRUE(platform::identity_at(link, of_link));
  EXPECT_NE(of_target, of_link);
}

}  // namespace
}  // namespace tavrik
