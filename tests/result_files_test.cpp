// A careful user's bad day, end to end: result files that cannot be written, inputs that are
// devices or pipes, a report with nowhere to go, result files of two different runs, two runs
// at once, a settings file saved with a byte-order mark. Every program either completes or stops
// with status 2 and one line, never hangs, and never leaves a mixed pair of result files.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "files/directory_lock.h"
#include "test_support.h"
#include "two_level_model.h"

namespace {

namespace fs = std::filesystem;
using test_support::run_options;
using test_support::run_program;
using test_support::run_result;
using test_support::scratch_directory;

const char* const kSettings = "Nh = 101\nPolynomialDegreeConcavity = 2\n";

// Every regular file of the directory with its contents (links and other files by kind).
std::map<std::string, std::string> snapshot(const scratch_directory& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (fs::is_symlink(entry.symlink_status())) {
      files[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      files[name] = dir.read(name);
    } else {
      files[name] = "<not a regular file>";
    }
  }
  return files;
}

// The names of the files that differ between two snapshots, for a short failure message.
std::string changed(const std::map<std::string, std::string>& now,
                    const std::map<std::string, std::string>& before) {
  std::string names;
  for (const auto& [name, content] : now) {
    const auto it = before.find(name);
    if (it == before.end()) names += " new:" + name;
    else if (it->second != content) names += " changed:" + name;
  }
  for (const auto& [name, content] : before) {
    if (now.find(name) == now.end()) names += " gone:" + name;
  }
  return names;
}

class ResultFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::two_level_model{}.write_curves(dir);
    dir.write("JQanticrossing.in", kSettings);
  }
  run_result run(const char* program, const run_options& options = {}) const {
    return run_program(program, {}, dir.path(), options);
  }
  // Runs all three programs once, so that every result file exists.
  void run_all() const {
    for (const char* program :
         {ANTICROSSING_EXE, ANTICROSSING_CONCAVITY_EXE, ANTICROSSING_PLOT_EXE}) {
      const run_result r = run(program);
      ASSERT_EQ(r.status, 0) << program << ": " << r.err;
    }
  }
  scratch_directory dir;
};

TEST_F(ResultFiles, AResultThatCannotBeWrittenLeavesTheEarlierPair) {
  run_all();
  // An earlier pair that this run must neither half-replace nor remove.
  dir.write("eigenvalue1-bare.dat", " 1 10\n");
  dir.write("eigenvalue2-bare.dat", " 1 5\n");
  dir.write("JQanticrossing.in", std::string(kSettings) + "g = 0.19\n");
  struct blocked_case {
    const char* file;
    std::string err;
  };
  const blocked_case cases[] = {
      {"eigenvalue1-bare.dat",
       "anticrossing: eigenvalue1-bare.dat: cannot be written: it links to /dev/full, which is "
       "not a regular file (a character device)\n"},
      {"eigenvalue2-bare.dat",
       "anticrossing: eigenvalue2-bare.dat: cannot be written: it links to /dev/full, which is "
       "not a regular file (a character device)\n"},
  };
  for (const blocked_case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string kept = dir.read(c.file);
    fs::remove(dir.path() / c.file);
    fs::create_symlink("/dev/full", dir.path() / c.file);
    const auto before = snapshot(dir);
    const run_result r = run(ANTICROSSING_EXE);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(changed(snapshot(dir), before), "");
    fs::remove(dir.path() / c.file);
    dir.write(c.file, kept);
  }
}

TEST_F(ResultFiles, AFullDiskLeavesTheEarlierPairAndNoTemporaryFile) {
  run_all();
  dir.write("JQanticrossing.in", std::string(kSettings) + "g = 0.19\n");
  const auto before = snapshot(dir);
  // Each result file of 101 samples is above 2000 bytes; the report goes to /dev/null, which no
  // size limit binds.
  run_options full;
  full.file_size_limit = 1000;
  full.stdout_path = "/dev/null";
  for (const char* program : {ANTICROSSING_EXE, ANTICROSSING_CONCAVITY_EXE}) {
    SCOPED_TRACE(program);
    const run_result r = run(program, full);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(": cannot be written: File too large\n"), std::string::npos) << r.err;
    EXPECT_EQ(changed(snapshot(dir), before), "");
  }
}

TEST_F(ResultFiles, AReadOnlySecondFileWithoutPermissionLeavesTheFirstAsItWas) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  run_all();
  dir.write("JQanticrossing.in", std::string(kSettings) + "g = 0.19\n");
  fs::permissions(dir.path() / "eigenvalue2-bare.dat", fs::perms::owner_read);
  const auto before = snapshot(dir);
  const run_result r = run(ANTICROSSING_EXE);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "anticrossing: eigenvalue2-bare.dat: cannot be written: Permission denied\n");
  EXPECT_EQ(changed(snapshot(dir), before), "");
}

TEST_F(ResultFiles, InputsThatArePipesOrDevicesAreRefusedAtOnce) {
  run_all();
  struct input_case {
    const char* program;
    const char* input;
  };
  const input_case cases[] = {
      {ANTICROSSING_EXE, "JQanticrossing.in"},
      {ANTICROSSING_EXE, "eigenvalue1.dat"},
      {ANTICROSSING_EXE, "eigenvalue2.dat"},
      {ANTICROSSING_CONCAVITY_EXE, "JQanticrossing.in"},
      {ANTICROSSING_CONCAVITY_EXE, "eigenvalue1-bare.dat"},
      {ANTICROSSING_CONCAVITY_EXE, "eigenvalue2-bare.dat"},
      {ANTICROSSING_PLOT_EXE, "JQanticrossing.in"},
      {ANTICROSSING_PLOT_EXE, "eigenvalue1.dat"},
      {ANTICROSSING_PLOT_EXE, "eigenvalue2.dat"},
      {ANTICROSSING_PLOT_EXE, "eigenvalue1-bare.dat"},
      {ANTICROSSING_PLOT_EXE, "eigenvalue2-bare.dat"},
      {ANTICROSSING_PLOT_EXE, "eigenvalue1-concavity.dat"},
      {ANTICROSSING_PLOT_EXE, "eigenvalue2-concavity.dat"},
  };
  for (const input_case& c : cases) {
    const std::string name = fs::path(c.program).filename().string();
    const std::string kept = dir.read(c.input);
    for (const bool pipe : {true, false}) {
      SCOPED_TRACE(name + " with " + c.input + (pipe ? " a FIFO" : " /dev/zero"));
      fs::remove(dir.path() / c.input);
      if (pipe) {
        // No writer: a program that opened it for reading would wait forever.
        ASSERT_EQ(::mkfifo((dir.path() / c.input).c_str(), 0600), 0);
      } else {
        fs::create_symlink("/dev/zero", dir.path() / c.input);
      }
      const auto before = snapshot(dir);
      const run_result r = run(c.program);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err, name + ": " + c.input + ": cannot be read: it is not a regular file (" +
                           (pipe ? "a FIFO" : "a character device") + ")\n");
      EXPECT_EQ(changed(snapshot(dir), before), "");
    }
    fs::remove(dir.path() / c.input);
    dir.write(c.input, kept);
  }
}

TEST_F(ResultFiles, AReportThatCannotBeWrittenEndsWithStatus2) {
  for (const char* program :
       {ANTICROSSING_EXE, ANTICROSSING_CONCAVITY_EXE, ANTICROSSING_PLOT_EXE}) {
    const std::string name = fs::path(program).filename().string();
    run_options full;
    full.stdout_path = "/dev/full";
    run_options closed;
    closed.close_stdout = true;
    for (const auto& [options, reason] :
         {std::pair{full, "No space left on device"}, std::pair{closed, "Bad file descriptor"}}) {
      SCOPED_TRACE(name + ": " + reason);
      const run_result r = run(program, options);
      EXPECT_EQ(r.status, 2);
      const std::string last =
          name + ": standard output could not be written (" + reason + "): the report is lost\n";
      ASSERT_GE(r.err.size(), last.size()) << r.err;
      EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last) << r.err;
    }
  }
  // The results themselves were written: only the report was lost.
  EXPECT_TRUE(dir.exists("eigenvalue1-bare.dat") && dir.exists("anticrossing.svg"));
}

TEST_F(ResultFiles, APairFromTwoRunsIsRefusedByItsReaders) {
  run_all();
  // eigenvalue2-bare.dat of a run with a window of 51 samples beside the full run's file 1.
  scratch_directory other;
  test_support::two_level_model{}.write_curves(other);
  other.write("JQanticrossing.in", std::string(kSettings) + "NhToSolveAnticrossingEquation = 51\n");
  ASSERT_EQ(run_program(ANTICROSSING_EXE, {}, other.path()).status, 0);
  dir.write("eigenvalue2-bare.dat", other.read("eigenvalue2-bare.dat"));
  const auto before = snapshot(dir);
  const std::string bare_pair =
      "eigenvalue1-bare.dat and eigenvalue2-bare.dat are not a pair: sample 1 has h = -50 in "
      "eigenvalue1-bare.dat but h = -25 in eigenvalue2-bare.dat (run anticrossing again to "
      "write both)\n";
  for (const char* program : {ANTICROSSING_CONCAVITY_EXE, ANTICROSSING_PLOT_EXE}) {
    const std::string name = fs::path(program).filename().string();
    SCOPED_TRACE(name);
    const run_result r = run(program);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, name + ": " + bare_pair);
    EXPECT_EQ(changed(snapshot(dir), before), "");
  }

  // The same for the concavity files the plot reads.
  ASSERT_EQ(run(ANTICROSSING_EXE).status, 0);
  ASSERT_EQ(run_program(ANTICROSSING_CONCAVITY_EXE, {}, other.path()).status, 0);
  dir.write("eigenvalue2-concavity.dat", other.read("eigenvalue2-concavity.dat"));
  const run_result plot = run(ANTICROSSING_PLOT_EXE);
  EXPECT_EQ(plot.status, 2);
  EXPECT_EQ(plot.err,
            "anticrossing-plot: eigenvalue1-concavity.dat and eigenvalue2-concavity.dat are not a "
            "pair: sample 1 has h = -50 in eigenvalue1-concavity.dat but h = -25 in "
            "eigenvalue2-concavity.dat (run anticrossing-concavity again to write both)\n");
}

// Starts `program` in `dir` with its standard error in `err_path`; returns its process id.
pid_t start(const char* program, const fs::path& dir, const fs::path& err_path) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    const int out = ::open("/dev/null", O_WRONLY);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0) ::_exit(127);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::alarm(60);
    ::execl(program, program, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// Waits until the file at `path` holds `text` (a program has said it waits for the lock).
bool wait_for_text(const fs::path& path, const std::string& text) {
  for (int k = 0; k < 6000; ++k) {
    std::ifstream in(path);
    const std::string content((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    if (content.find(text) != std::string::npos) return true;
    ::usleep(10000);
  }
  return false;
}

TEST_F(ResultFiles, TwoRunsAtOnceInOneDirectoryNeverMixTheirPairs) {
  // The pairs that a run with g = 0.2 and a run with g = 0.19 write, each alone.
  std::map<std::string, std::pair<std::string, std::string>> alone;
  for (const char* g : {"0.2", "0.19"}) {
    scratch_directory single;
    test_support::two_level_model{}.write_curves(single);
    single.write("JQanticrossing.in", std::string(kSettings) + "g = " + g + "\n");
    ASSERT_EQ(run_program(ANTICROSSING_EXE, {}, single.path()).status, 0);
    alone[g] = {single.read("eigenvalue1-bare.dat"), single.read("eigenvalue2-bare.dat")};
  }
  ASSERT_NE(alone["0.2"].first, alone["0.19"].first);

  // While the test holds the lock of the directory, run A (g = 0.2) and run B (g = 0.19) both
  // read their settings and then wait to write; once the lock is free they write in turn.
  scratch_directory logs;
  std::vector<pid_t> runs;
  {
    test_support::current_directory here(dir.path());
    const directory_lock held(directory_lock::kind::exclusive);
    for (const char* g : {"0.2", "0.19"}) {
      dir.write("JQanticrossing.in", std::string(kSettings) + "g = " + g + "\n");
      const fs::path err = logs.path() / (std::string("run-") + g);
      runs.push_back(start(ANTICROSSING_EXE, dir.path(), err));
      ASSERT_TRUE(wait_for_text(err, "note: another program is writing or reading"));
    }
  }
  for (const pid_t pid : runs) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::pair<std::string, std::string> pair = {dir.read("eigenvalue1-bare.dat"),
                                                    dir.read("eigenvalue2-bare.dat")};
  EXPECT_TRUE(pair == alone["0.2"] || pair == alone["0.19"]) << "a mixed pair";
  EXPECT_EQ(snapshot(dir).size(), 5u);  // no temporary file left
}

TEST_F(ResultFiles, AByteOrderMarkIsNamedInTheHint) {
  dir.write("JQanticrossing.in", "\xEF\xBB\xBFNh = 101\nPolynomialDegreeConcavity = 2\n");
  const run_result r = run(ANTICROSSING_EXE);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "anticrossing: JQanticrossing.in: the number of samples is not set: add a line \"Nh = "
            "<number>\" (keys Nh, Npoints or N); line 1 has the key \"\\xEF\\xBB\\xBFNh\", which "
            "is none of them; the file starts with a UTF-8 byte-order mark (\\xEF\\xBB\\xBF), "
            "which is invisible in most editors and part of the first key: save the file without "
            "it\n");
}

}  // namespace
