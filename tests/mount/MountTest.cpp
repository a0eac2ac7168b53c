// pdfpages mount end to end: the built program mounts a folder of fixture PDFs through FUSE, and
// ordinary programs (ls, find, cp, cat, file, identify, touch, rm ...) use the mount. Every wait
// has a deadline and every test leaves no mount behind, whatever fails.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "Library.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using mounttest::EntryName;
using mounttest::kBookPages;
using mounttest::ReadFile;

// Sanitizer builds render slowly; these are limits against hanging, not expectations. A test
// stops waiting once its budget is spent, so that TearDown always gets to unmount before the
// test's CTest timeout (600 s) ends the process.
constexpr auto kCommandTimeout = 120s;
constexpr auto kMountTimeout = 60s;
constexpr auto kExitTimeout = 60s;
constexpr auto kTestBudget = 300s;

// Starts `argv` (argv[0] looked up in PATH) with LC_ALL=C, default handlers for the signals
// that end a mount, and stdout and stderr appended to the given files. Answers the pid, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& outPath,
            const std::string& errPath) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "LC_ALL=", 7) != 0) envText.emplace_back(*e);
  }
  envText.emplace_back("LC_ALL=C");
  std::vector<char*> env;
  for (std::string& text : envText) env.push_back(text.data());
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, mask;
  sigemptyset(&defaults);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
  sigemptyset(&mask);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), env.data()) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The wait status once `pid` has ended, or nothing if it still runs after `timeout`.
std::optional<int> WaitFor(pid_t pid, Clock::duration timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return -1;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

void KillAndReap(pid_t pid) {
  ::kill(pid, SIGKILL);
  WaitFor(pid, 10s);
}

std::string Describe(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

bool IsMounted(const std::string& mountPoint) {
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    fields >> id >> parent >> device >> root >> point;
    if (point == mountPoint) return true;
  }
  return false;
}

// Why this machine cannot run the test, or "" when it can.
std::string FuseUnusable() {
  const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    return "/dev/fuse cannot be opened (" + std::system_category().message(errno) +
           "): this machine cannot mount FUSE file systems";
  }
  ::close(fd);
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (::access((dir + "/fusermount3").c_str(), X_OK) == 0) return "";
  }
  return "fusermount3 is not installed (Debian package fuse3)";
}

struct Finished {
  int status = -1;  // the exit code; -1 when the program was killed or timed out
  std::string out, err;
};

class MountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    deadline_ = Clock::now() + kTestBudget;
    if (const std::string reason = FuseUnusable(); !reason.empty()) GTEST_SKIP() << reason;
    ASSERT_FALSE(temp_.Path().empty());
    source_ = temp_.Path() + "/source";
    mnt_ = temp_.Path() + "/mnt";
    out_ = temp_.Path() + "/out";
    for (const std::string& dir : {source_, mnt_, out_}) {
      ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0) << dir;
    }
    ASSERT_NO_FATAL_FAILURE(mounttest::MakeLibrary(source_));
    ASSERT_EQ(::symlink(source_.c_str(), (temp_.Path() + "/source-link").c_str()), 0);
  }

  // Leaves no mount and no server behind: a polite unmount, then signals, then a lazy unmount.
  void TearDown() override {
    tearingDown_ = true;
    if (mnt_.empty()) return;
    if (IsMounted(mnt_)) Program({"fusermount3", "-u", mnt_}, 20s);
    if (server_ > 0 && !WaitFor(server_, 20s)) {
      ::kill(server_, SIGTERM);
      if (!WaitFor(server_, 10s)) KillAndReap(server_);
    }
    server_ = -1;
    if (IsMounted(mnt_)) Program({"fusermount3", "-u", "-z", mnt_}, 20s);
    EXPECT_FALSE(IsMounted(mnt_)) << "left mounted: " << mnt_;
  }

  // `wanted`, cut to what is left of the test's budget (TearDown waits as long as it says).
  Clock::duration Within(Clock::duration wanted) const {
    if (tearingDown_) return wanted;
    const Clock::duration left = deadline_ - Clock::now();
    return std::max(Clock::duration::zero(), std::min(wanted, left));
  }

  // Runs a program to its end, or kills it after `timeout`.
  Finished Program(const std::vector<std::string>& argv,
                   Clock::duration timeout = kCommandTimeout) {
    const std::string outPath = temp_.Path() + "/run.out", errPath = temp_.Path() + "/run.err";
    ::unlink(outPath.c_str());
    ::unlink(errPath.c_str());
    Finished run;
    const pid_t pid = Spawn(argv, outPath, errPath);
    if (pid < 0) {
      run.err = "cannot start " + argv[0];
      return run;
    }
    const std::optional<int> status = WaitFor(pid, Within(timeout));
    if (!status) KillAndReap(pid);
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath) + (status ? "" : "\n(timed out, killed)");
    if (status && WIFEXITED(*status)) run.status = WEXITSTATUS(*status);
    return run;
  }

  // A shell command line, run in the test's temporary folder.
  Finished Shell(const std::string& command) {
    return Program({"sh", "-c", "cd '" + temp_.Path() + "' && " + command});
  }

  std::vector<std::string> Tool(std::vector<std::string> args) const {
    args.insert(args.begin(), {PDFPAGES_TOOL, "--addon", ADDON_PATH});
    return args;
  }

  // `text` with every "{source}" and "{mnt}" replaced by the test's folders.
  std::string Fill(std::string text) const {
    for (const auto& [name, value] :
         {std::pair<std::string, std::string>{"{source}", source_}, {"{mnt}", mnt_}}) {
      for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
        text.replace(at, name.size(), value);
        at += value.size();
      }
    }
    return text;
  }

  std::string ServerLog() const { return ReadFile(ServerLogPath()); }
  std::string ServerLogPath() const { return temp_.Path() + "/server.log"; }

  // Starts `pdfpages mount --foreground` and waits until the mount is there. Should this test
  // process be killed, the server is killed with it (setpriv --pdeathsig), and fusermount3
  // unmounts for the server.
  void MountInForeground() {
    std::vector<std::string> command = Tool({"mount", source_, mnt_, "--foreground"});
    if (::access("/usr/bin/setpriv", X_OK) == 0) {
      command.insert(command.begin(), {"/usr/bin/setpriv", "--pdeathsig", "KILL", "--"});
    }
    server_ = Spawn(command, "/dev/null", ServerLogPath());
    ASSERT_GT(server_, 0);
    const Clock::time_point deadline = Clock::now() + Within(kMountTimeout);
    while (!IsMounted(mnt_)) {
      if (const std::optional<int> status = WaitFor(server_, 0s)) {
        server_ = -1;
        FAIL() << "the server ended (" << Describe(*status) << ") before mounting:\n"
               << ServerLog();
      }
      ASSERT_LT(Clock::now(), deadline) << "not mounted in time:\n" << ServerLog();
      std::this_thread::sleep_for(20ms);
    }
  }

  // Waits for the foreground server to end and expects a clean exit.
  void ExpectServerExitsCleanly() {
    ASSERT_GT(server_, 0);
    const std::optional<int> status = WaitFor(server_, Within(kExitTimeout));
    ASSERT_TRUE(status) << "the server did not end";
    server_ = -1;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Describe(*status) << "\n"
                                                                 << ServerLog();
    EXPECT_FALSE(IsMounted(mnt_));
  }

  // The page as `pdfpages cat` gives it from the source PDF.
  std::string Cat(const std::string& pdf, const std::string& entry) {
    const Finished run = Program(Tool({"cat", source_ + "/" + pdf, entry}));
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  }

  mounttest::TempFolder temp_;
  std::string source_, mnt_, out_;
  pid_t server_ = -1;
  Clock::time_point deadline_;
  bool tearingDown_ = false;
};

TEST_F(MountTest, LsFindFileAndIdentifySeeEveryPdfAsAFolderOfJpegs) {
  ASSERT_NO_FATAL_FAILURE(MountInForeground());
  Finished run = Shell("ls -1p mnt");
  ASSERT_EQ(run.status, 0) << run.err;
  // PDFs (any letter case) are folders, the rest passes through, the FIFO is hidden.
  EXPECT_EQ(run.out, "book.pdf/\nbroken.pdf/\ndir.pdf/\nlink.pdf\nnotes.txt\nshelf/\n");
  run = Shell("ls -1 mnt/book.pdf mnt/link.pdf/");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "mnt/book.pdf:\n0001.jpg\n0002.jpg\n0003.jpg\n\n"
            "mnt/link.pdf/:\n0001.jpg\n0002.jpg\n0003.jpg\n");
  run = Shell("ls -l mnt/shelf/Upper.PDF");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("-r--r--r-- 1 "), std::string::npos) << run.out;
  run = Shell("find mnt/shelf mnt/book.pdf -type f | sort");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "mnt/book.pdf/0001.jpg\nmnt/book.pdf/0002.jpg\nmnt/book.pdf/0003.jpg\n"
            "mnt/shelf/Upper.PDF/0001.jpg\nmnt/shelf/Upper.PDF/0002.jpg\n");
  // Pages no program has opened yet: their status shows no size of theirs, and the programs
  // still see whole JPEG files.
  run = Program({"file", "-b", mnt_ + "/book.pdf/0001.jpg"});
  EXPECT_EQ(run.out.rfind("JPEG image data", 0), 0u) << run.out << run.err;
  run = Program({"identify", "-format", "%m %wx%h", mnt_ + "/shelf/Upper.PDF/0002.jpg"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "JPEG 2560x640");
  EXPECT_EQ(Shell("cat mnt/notes.txt").out, "hello\n");
}

TEST_F(MountTest, CopiedPdfFolderIsByteIdenticalToCat) {
  ASSERT_NO_FATAL_FAILURE(MountInForeground());
  const Finished copy = Shell("cp -r mnt/book.pdf out/book");
  ASSERT_EQ(copy.status, 0) << copy.err;
  for (int page = 1; page <= kBookPages; ++page) {
    SCOPED_TRACE(page);
    const std::string expected = Cat("book.pdf", EntryName(page));
    ASSERT_GT(expected.size(), 1000u);
    EXPECT_TRUE(ReadFile(out_ + "/book/" + EntryName(page)) == expected);
    // Once a page has been read, its status gives its exact size.
    const Finished size = Program({"stat", "-c", "%s", mnt_ + "/book.pdf/" + EntryName(page)});
    EXPECT_EQ(size.out, std::to_string(expected.size()) + "\n") << size.err;
  }
}

TEST_F(MountTest, TwoReadersOfDifferentPagesAtOnce) {
  ASSERT_NO_FATAL_FAILURE(MountInForeground());
  const std::string first = out_ + "/first.jpg", second = out_ + "/second.jpg";
  const pid_t a = Spawn({"cat", mnt_ + "/book.pdf/0002.jpg"}, first, "/dev/null");
  const pid_t b = Spawn({"cat", mnt_ + "/shelf/Upper.PDF/0001.jpg"}, second, "/dev/null");
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  const std::optional<int> statusA = WaitFor(a, Within(kCommandTimeout));
  const std::optional<int> statusB = WaitFor(b, Within(kCommandTimeout));
  if (!statusA) KillAndReap(a);
  if (!statusB) KillAndReap(b);
  ASSERT_TRUE(statusA && WIFEXITED(*statusA) && WEXITSTATUS(*statusA) == 0);
  ASSERT_TRUE(statusB && WIFEXITED(*statusB) && WEXITSTATUS(*statusB) == 0);
  EXPECT_TRUE(ReadFile(first) == Cat("book.pdf", "0002.jpg"));
  EXPECT_TRUE(ReadFile(second) == Cat("shelf/Upper.PDF", "0001.jpg"));
}

TEST_F(MountTest, WritesAreRefusedAsReadOnly) {
  ASSERT_NO_FATAL_FAILURE(MountInForeground());
  for (const char* command : {
           "touch mnt/new.txt",
           "mkdir mnt/folder",
           "rm mnt/notes.txt",
           "mv mnt/notes.txt mnt/moved.txt",
           "chmod 600 mnt/notes.txt",
           "truncate -s 0 mnt/notes.txt",
           "echo more >> mnt/notes.txt",
           "ln -s notes.txt mnt/another",
           "echo x > mnt/book.pdf/0001.jpg",
           "rm mnt/book.pdf/0001.jpg",
           "mkdir mnt/book.pdf/extra",
           "touch mnt/book.pdf/0002.jpg",
       }) {
    SCOPED_TRACE(command);
    const Finished run = Shell(command);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("Read-only file system"), std::string::npos) << run.err;
  }
  EXPECT_EQ(ReadFile(source_ + "/notes.txt"), "hello\n");
  EXPECT_EQ(Shell("ls -1 source").out,
            "book.pdf\nbroken.pdf\ndir.pdf\nfifo\nlink.pdf\nnotes.txt\nshelf\n");
}

TEST_F(MountTest, DamagedPdfGivesAnIoErrorAndTheMountStays) {
  ASSERT_NO_FATAL_FAILURE(MountInForeground());
  Finished run = Shell("ls mnt/broken.pdf");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("Input/output error"), std::string::npos) << run.err;
  EXPECT_NE(ServerLog().find("[3] \"" + source_ + "/broken.pdf\": not a readable PDF"),
            std::string::npos)
      << ServerLog();
  run = Shell("cat mnt/book.pdf/0009.jpg");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("No such file or directory"), std::string::npos) << run.err;
  // The mount still serves.
  run = Shell("ls mnt/book.pdf && cat mnt/book.pdf/0003.jpg > out/page.jpg");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(ReadFile(out_ + "/page.jpg") == Cat("book.pdf", "0003.jpg"));
  EXPECT_FALSE(WaitFor(server_, 0s)) << "the server ended";
}

TEST_F(MountTest, FusermountUnmountEndsTheServerCleanly) {
  ASSERT_NO_FATAL_FAILURE(MountInForeground());
  ASSERT_EQ(Shell("cat mnt/book.pdf/0001.jpg > /dev/null").status, 0);
  const Finished run = Program({"fusermount3", "-u", mnt_});
  EXPECT_EQ(run.status, 0) << run.err;
  ExpectServerExitsCleanly();
}

TEST_F(MountTest, InterruptUnmountsAndClosesPagesStillOpen) {
  ASSERT_NO_FATAL_FAILURE(MountInForeground());
  // A reader that keeps a page open while the server is told to stop (Ctrl-C). The server must
  // close that page's add-on handle itself: under ASan a leaked handle fails its exit status.
  const std::string ready = out_ + "/holder.out";
  const pid_t holder =
      Spawn({"sh", "-c", "exec 3<'" + mnt_ + "/book.pdf/0001.jpg' && echo open && exec sleep 300"},
            ready, "/dev/null");
  ASSERT_GT(holder, 0);
  const Clock::time_point deadline = Clock::now() + Within(kCommandTimeout);
  while (ReadFile(ready) != "open\n" && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(ReadFile(ready), "open\n");
  ASSERT_EQ(::kill(server_, SIGINT), 0);
  ExpectServerExitsCleanly();
  KillAndReap(holder);
}

TEST_F(MountTest, InTheBackgroundTheCommandReturnsOnceTheMountIsReady) {
  Finished run = Program(Tool({"mount", source_, mnt_}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(IsMounted(mnt_));
  // The add-on was loaded in the process that serves, after it left the command.
  run = Shell("ls mnt/book.pdf && cmp mnt/book.pdf/0002.jpg mnt/link.pdf/0002.jpg");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "0001.jpg\n0002.jpg\n0003.jpg\n");
  run = Program({"fusermount3", "-u", mnt_});
  EXPECT_EQ(run.status, 0) << run.err;
  const Clock::time_point deadline = Clock::now() + Within(kExitTimeout);
  while (IsMounted(mnt_) && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(IsMounted(mnt_));
}

TEST_F(MountTest, AMountPointServedAlreadyIsRefusedAndANonEmptyOneSaidSo) {
  Finished run = Program(Tool({"mount", source_, mnt_}));
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(IsMounted(mnt_));
  run = Program(Tool({"mount", source_ + "/shelf", mnt_}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "pdfpages: cannot mount " + source_ + "/shelf on " + mnt_ +
                         ": it is a pdfpages mount already (fusermount3 -u " + mnt_ + " ends it)\n");
  run = Program({"fusermount3", "-u", mnt_});
  ASSERT_EQ(run.status, 0) << run.err;
  const Clock::time_point deadline = Clock::now() + Within(kExitTimeout);
  while (IsMounted(mnt_) && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
  ASSERT_FALSE(IsMounted(mnt_));

  // FUSE mounts over files as mount(8) does; the tool says that they are hidden.
  fixtures::WriteFile(mnt_ + "/kept.txt", std::vector<char>{'k'});
  run = Program(Tool({"mount", source_, mnt_}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "pdfpages: " + mnt_ + " is not empty: its files are hidden while the mount lasts\n");
  EXPECT_TRUE(IsMounted(mnt_));
}

TEST_F(MountTest, InTheBackgroundAFailureToStartIsTheCommandsFailure) {
  const Finished run =
      Program({PDFPAGES_TOOL, "--addon", temp_.Path() + "/missing.so", "mount", source_, mnt_});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("pdfpages: cannot load the add-on " + temp_.Path() + "/missing.so"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(IsMounted(mnt_));
}

struct RefusalCase {
  const char* name;
  std::vector<std::string> args;  // after the add-on option; "{source}" and "{mnt}" are replaced
  int status;
  std::string message;  // the first line on stderr
};

void PrintTo(const RefusalCase& tested, std::ostream* out) { *out << tested.name; }

class MountRefusalTest : public MountTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(MountRefusalTest, MountsNothingAndSaysWhy) {
  std::vector<std::string> args;
  for (const std::string& arg : GetParam().args) args.push_back(Fill(arg));
  const Finished run = Program(Tool(args));
  EXPECT_EQ(run.status, GetParam().status);
  EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "pdfpages: " + Fill(GetParam().message))
      << run.err;
  EXPECT_FALSE(IsMounted(mnt_));
  EXPECT_FALSE(IsMounted(source_));
  EXPECT_FALSE(IsMounted(source_ + "/shelf"));
}

const RefusalCase kRefusals[] = {
    {"MountPointMissing", {"mount", "{source}"}, 2, "wrong number of arguments for mount"},
    {"ThreeFolders",
     {"mount", "{source}", "{mnt}", "{mnt}"},
     2,
     "wrong number of arguments for mount"},
    {"ForegroundForLs",
     {"ls", "{source}/book.pdf", "--foreground"},
     2,
     "--foreground belongs to mount"},
    {"SourceMissing",
     {"mount", "{source}/none", "{mnt}", "--foreground"},
     1,
     "cannot use {source}/none as SOURCE: No such file or directory"},
    {"SourceIsAFile",
     {"mount", "{source}/notes.txt", "{mnt}"},
     1,
     "cannot use {source}/notes.txt as SOURCE: not a folder"},
    {"MountPointIsAPdf",
     {"mount", "{source}", "{source}/book.pdf"},
     1,
     "cannot use {source}/book.pdf as MOUNTPOINT: not a folder"},
    {"MountPointInsideSource",
     {"mount", "{source}", "{source}/shelf/../shelf"},
     1,
     "cannot mount {source} on {source}/shelf/../shelf: the mount point lies inside the folder"},
    {"MountPointHoldsSource",
     {"mount", "{source}/shelf", "{source}"},
     1,
     "cannot mount {source}/shelf on {source}: the folder lies inside the mount point"},
    {"MountPointHoldsSourceThroughALink",
     {"mount", "{source}/shelf", "{mnt}/../source-link", "--foreground"},
     1,
     "cannot mount {source}/shelf on {mnt}/../source-link: the folder lies inside the mount point"},
    {"MountPointIsSource",
     {"mount", "{source}", "{source}", "--foreground"},
     1,
     "cannot mount {source} on {source}: the mount point lies inside the folder"},
};

INSTANTIATE_TEST_SUITE_P(Cases, MountRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
