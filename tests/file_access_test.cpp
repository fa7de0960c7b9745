// The file access of the programs: inputs are opened without blocking and only when they are
// regular files, read errors name the file, and result files are replaced whole and as a set.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "files/directory_lock.h"
#include "files/file_replacement.h"
#include "files/input_file.h"
#include "report/run_error.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::current_directory;
using test_support::error_of;
using test_support::scratch_directory;

// The whole content of an input file read through input_file.
std::string read_through(const std::string& name) {
  const std::unique_ptr<input_file> file = open_input_file(name, when_missing::give_nothing);
  if (!file) return "<missing>";
  std::string text;
  for (int c = file->sbumpc(); c != std::char_traits<char>::eof(); c = file->sbumpc()) {
    text += static_cast<char>(c);
  }
  file->close();
  return text;
}

std::size_t entries_in(const fs::path& dir) {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    (void)entry;
    ++count;
  }
  return count;
}

class FileAccess : public ::testing::Test {
 protected:
  scratch_directory dir;
  current_directory here{dir.path()};
};

TEST_F(FileAccess, InputsThatAreNotRegularFilesAreRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);  // no writer: opening it for reading would block
  fs::create_directory("folder");
  struct refused_case {
    std::string name;
    std::string message;
  };
  std::vector<refused_case> cases = {
      {"pipe", "pipe: cannot be read: it is not a regular file (a FIFO)"},
      {"folder", "folder: cannot be read: it is a directory"},
  };
  if (fs::exists("/dev/zero")) {
    fs::create_symlink("/dev/zero", "zeros");
    cases.push_back({"zeros", "zeros: cannot be read: it is not a regular file (a character "
                              "device)"});
  }
  for (const refused_case& c : cases) {
    for (const when_missing missing : {when_missing::give_nothing, when_missing::create_empty}) {
      EXPECT_EQ(error_of([&] { open_input_file(c.name, missing); }), c.message);
    }
  }
}

TEST_F(FileAccess, MissingInputsAreReportedOrCreatedEmpty) {
  EXPECT_EQ(open_input_file("absent", when_missing::give_nothing), nullptr);
  EXPECT_FALSE(fs::exists("absent"));

  const std::unique_ptr<input_file> created = open_input_file("absent", when_missing::create_empty);
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(created->created());
  EXPECT_EQ(created->sbumpc(), std::char_traits<char>::eof());
  EXPECT_TRUE(fs::is_regular_file("absent"));

  // A dangling link is missing, but creating it would create a file where it points.
  fs::create_symlink("elsewhere", "dangling");
  EXPECT_EQ(open_input_file("dangling", when_missing::give_nothing), nullptr);
  EXPECT_EQ(error_of([] { open_input_file("dangling", when_missing::create_empty); }),
            "dangling: cannot be created: File exists");
  EXPECT_FALSE(fs::exists("elsewhere"));
}

TEST_F(FileAccess, ReadErrorsNameTheFile) {
  dir.write("plain", "1 2\n3 4\n");
  EXPECT_EQ(read_through("plain"), "1 2\n3 4\n");
  if (!fs::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem";
  // It passes for a regular file, but reading it from its start fails.
  fs::create_symlink("/proc/self/mem", "memory");
  EXPECT_EQ(error_of([] { read_through("memory"); }),
            "memory: cannot be read: Input/output error");
}

TEST_F(FileAccess, ASetReplacesEveryFileOrNone) {
  dir.write("one", "old one\n");
  dir.write("two", "old two\n");
  {
    file_replacement files;
    files.stage("one", "new one\n");
    files.stage("two", "new two\n");
    // Nothing is replaced before the commit.
    EXPECT_EQ(dir.read("one"), "old one\n");
    files.commit();
  }
  EXPECT_EQ(dir.read("one"), "new one\n");
  EXPECT_EQ(dir.read("two"), "new two\n");
  EXPECT_EQ(entries_in(dir.path()), 2u);

  // The second file cannot be replaced: the first keeps its old contents.
  fs::remove("two");
  fs::create_directory("two");
  EXPECT_EQ(error_of([] {
              file_replacement files;
              files.stage("one", "third one\n");
              files.stage("two", "third two\n");
              files.commit();
            }),
            "two: cannot be written: it is a directory");
  EXPECT_EQ(dir.read("one"), "new one\n");

  // A set given up without a commit leaves the old files and no temporary file.
  {
    file_replacement files;
    files.stage("one", "abandoned\n");
  }
  EXPECT_EQ(dir.read("one"), "new one\n");
  EXPECT_EQ(entries_in(dir.path()), 2u);
}

TEST_F(FileAccess, AFileSizeLimitLeavesTheOldFilesWhole) {
  // A write that fails half-way, as on a full disk: the limit lets 10 bytes through.
  dir.write("one", "old one\n");
  dir.write("two", "old two\n");
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
  struct rlimit limit = saved;
  limit.rlim_cur = 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const std::string message = error_of([] {
    file_replacement files;
    files.stage("one", "short\n");
    files.stage("two", std::string(100, 'x'));
    files.commit();
  });
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(message, "two: cannot be written: File too large");
  EXPECT_EQ(dir.read("one"), "old one\n");
  EXPECT_EQ(dir.read("two"), "old two\n");
  EXPECT_EQ(entries_in(dir.path()), 2u);
}

TEST_F(FileAccess, ReplacementKeepsPermissionsAndLinks) {
  dir.write("kept", "old\n");
  fs::permissions("kept", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  scratch_directory elsewhere;
  elsewhere.write("target", "old target\n");
  fs::create_symlink(elsewhere.path() / "target", "link");
  {
    file_replacement files;
    files.stage("kept", "new\n");
    files.stage("link", "new target\n");
    files.stage("fresh", "fresh\n");
    files.commit();
  }
  EXPECT_EQ(dir.read("kept"), "new\n");
  EXPECT_EQ(fs::status("kept").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The link still links; what it links to is replaced.
  EXPECT_TRUE(fs::is_symlink("link"));
  EXPECT_EQ(elsewhere.read("target"), "new target\n");
  EXPECT_EQ(entries_in(elsewhere.path()), 1u);
  // A new file gets what the umask leaves of 0666.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status("fresh").permissions() & fs::perms::all),
            0666 & ~mask);
}

TEST_F(FileAccess, ReadOnlyResultFilesWithoutPermissionAreNotReplaced) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  dir.write("locked", "old\n");
  fs::permissions("locked", fs::perms::owner_read);
  EXPECT_EQ(error_of([] { replace_file("locked", "new\n"); }),
            "locked: cannot be written: Permission denied");
  EXPECT_EQ(dir.read("locked"), "old\n");
}

TEST_F(FileAccess, TheDirectoryLockMakesASecondWriterWait) {
  // The first writer holds the lock until it has committed; the second gets the lock only
  // after that, so it can never see (or make) a half-replaced set.
  std::atomic<bool> locked{false};
  std::atomic<bool> committed{false};
  std::atomic<bool> second_saw_commit{false};
  std::thread first([&] {
    file_replacement files;
    locked = true;
    files.stage("one", "first\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    files.commit();
    committed = true;
  });
  while (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::thread second([&] {
    const directory_lock lock(directory_lock::kind::shared);
    second_saw_commit = committed.load();
  });
  first.join();
  second.join();
  EXPECT_TRUE(second_saw_commit);
  EXPECT_EQ(dir.read("one"), "first\n");
}

}  // namespace
