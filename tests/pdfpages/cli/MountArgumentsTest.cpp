// The mount's command line as mount(8) and /etc/fstab give it, through mount.fuse3.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdfpages/Errors.h"
#include "pdfpages/cli/Arguments.h"
#include "pdfpages/mount/MountOptions.h"

namespace {

TEST(MountOptionsTest, PassesWhoMayUseTheMountAndDropsTheGenericOptions) {
  struct Case {
    const char* given;
    const char* passed;
  };
  const Case cases[] = {
      {"", ""},
      // What mount.fuse3 makes of "ro,allow_other" in /etc/fstab.
      {"ro,allow_other,dev,suid", "allow_other"},
      {"rw", ""},
      {"allow_root,,noatime,nodev,nosuid,noexec", "allow_root"},
      {"allow_other,allow_root", "allow_other,allow_root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(cli::FuseOptions(c.given), c.passed);
  }
  for (const char* refused : {"debug", "allow_other=1", "ro,fsname=x", "Allow_other", "ro, rw"}) {
    SCOPED_TRACE(refused);
    EXPECT_THROW(cli::FuseOptions(refused), cli::UsageError);
  }
}

TEST(MountArgumentsTest, SourceMountPointAndOptionsAreABackgroundMount) {
  struct Case {
    std::vector<std::string> args;
    const char* fuseOptions;
    bool foreground;
  };
  const Case cases[] = {
      // As mount.fuse3 starts it.
      {{"/srv/books", "/srv/pages", "-o", "ro,allow_other,dev,suid"}, "allow_other", false},
      {{"-oallow_root", "/srv/books", "/srv/pages"}, "allow_root", false},
      {{"mount", "/srv/books", "/srv/pages", "-o", "ro", "-o", "allow_other", "--foreground"},
       "allow_other", true},
      {{"mount", "/srv/books", "/srv/pages"}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const cli::Arguments arguments = cli::ParseArguments(c.args);
    EXPECT_EQ(arguments.command, cli::Command::kMount);
    EXPECT_EQ(arguments.source, "/srv/books");
    EXPECT_EQ(arguments.mountPoint, "/srv/pages");
    EXPECT_EQ(arguments.fuseOptions, c.fuseOptions);
    EXPECT_EQ(arguments.foreground, c.foreground);
  }
}

}  // namespace
