#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>
#include <string>

#include "encoders/replace_output.h"
#include "encoders/wide_mkv_writer.h"
#include "tests/support/failure_of.h"
#include "tests/support/run_program.h"

using test_support::file_exists;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

TEST(ReplaceOutput, RemovesFilesAndLinksButNotDirectories) {
  TempDir dir;
  const std::string file = dir / "old.webm";
  write_file(file, {1, 2, 3});
  EXPECT_NO_THROW(replace_output(file));
  EXPECT_FALSE(file_exists(file));

  const std::string dangling = dir / "dangling";
  ASSERT_EQ(symlink((dir / "nowhere").c_str(), dangling.c_str()), 0);
  EXPECT_NO_THROW(replace_output(dangling));
  EXPECT_FALSE(file_exists(dangling));

  EXPECT_NO_THROW(replace_output(dir / "absent"));
  EXPECT_NO_THROW(replace_output(dir / "missing-dir/out.webm"));

  const std::string directory = dir / "a-directory";
  ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
  EXPECT_EQ(test_support::failure_of([&] { replace_output(directory); }).message,
            "The existing animation output could not be replaced.");
  EXPECT_TRUE(file_exists(directory));
}

TEST(WideMkvWriter, CreatesOrEmptiesAndWritesWhereItIsPositioned) {
  TempDir dir;
  const std::string path = dir / "out.webm";
  write_file(path, {9, 9, 9, 9, 9, 9, 9, 9});
  {
    WideMkvWriter writer(path);
    EXPECT_TRUE(writer.Seekable());
    EXPECT_EQ(writer.Position(), 0);
    EXPECT_EQ(read_file(path).size(), 0u);  // emptied on open
    const unsigned char bytes[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(writer.Write(bytes, 0), 0);
    EXPECT_EQ(writer.Write(bytes, 5), 0);
    EXPECT_EQ(writer.Position(), 5);
    EXPECT_EQ(writer.Position(1), 0);
    EXPECT_EQ(writer.Write(bytes + 3, 2), 0);
    EXPECT_EQ(writer.Position(), 3);
    EXPECT_EQ(writer.Position(-1), -1);
    EXPECT_EQ(writer.Position(), 3);
    writer.ElementStartNotify(0x1A45DFA3, 0);
  }
  EXPECT_EQ(read_file(path), (std::vector<unsigned char>{1, 4, 5, 4, 5}));
}

TEST(WideMkvWriter, RefusesPathsThatCannotBeCreated) {
  TempDir dir;
  for (const std::string& path : {dir / "missing-dir/out.webm", dir.path()}) {
    EXPECT_EQ(test_support::failure_of([&] { WideMkvWriter writer(path); }).message,
              "The WebM output could not be created.")
        << path;
  }
}
