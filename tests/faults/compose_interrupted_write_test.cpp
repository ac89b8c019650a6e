// kelgrid-compose interrupted while it writes its output: by a file-size limit that makes every
// write past it fail (as a full disk does), by the same limit killing the process at that very
// byte, by an output folder it may not write, by a folder where one of its files should go, and
// by another run holding the folder. Under the final names there is only ever the earlier output
// or the whole new one, never a part or a mix; a failure that the program sees leaves no
// temporary file either.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

const fs::path kScene = fs::path(KELGRID_EXAMPLE_DIR) / "scene.yaml";
const std::string kOldPgm = "P2\n1\n1\n255\n7 \n";  // what an earlier run left behind
const std::string kOldPng = "an earlier preview";
// The files of one run, and the folder's lock file, which stays.
const std::vector<std::string> kOutputs = {"master.pgm", "master.png", "master.yaml",
                                           "master_raw.pgm"};
const std::string kLock = ".kelgrid-compose.lock";
const std::vector<std::string> kEarlierEntries = {kLock, "master.pgm", "master.png"};
const std::vector<std::string> kNewEntries = {kLock, "master.pgm", "master.png", "master.yaml",
                                              "master_raw.pgm"};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

struct RunResult {
  int exit_code = -1;  // -1 when killed
  int signal = 0;
  std::string err;
};

struct Limits {
  long file_size = -1;       // RLIMIT_FSIZE in bytes, -1 for none
  bool ignore_xfsz = false;  // a write past the limit fails with EFBIG instead of killing
  bool as_nobody = false;    // drop root's rights over files
};

// Starts kelgrid-compose on the shipped example into `out`, from `cwd`; stderr goes to the pipe
// returned, which the file-size limit does not touch.
pid_t start(const fs::path& cwd, const fs::path& out, const Limits& limits, int* err_fd) {
  int err_pipe[2];
  if (::pipe(err_pipe) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(err_pipe[0]);
    ::dup2(err_pipe[1], 2);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    if (limits.as_nobody &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(126);
    ::signal(SIGXFSZ, limits.ignore_xfsz ? SIG_IGN : SIG_DFL);
    if (limits.file_size >= 0) {
      const rlimit rl{static_cast<rlim_t>(limits.file_size), static_cast<rlim_t>(limits.file_size)};
      if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(126);
    }
    ::execl(KELGRID_COMPOSE_EXE, KELGRID_COMPOSE_EXE, kScene.c_str(), "-o", out.c_str(), "-q",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(err_pipe[1]);
  *err_fd = err_pipe[0];
  return pid;
}

RunResult finish(pid_t pid, int err_fd) {
  RunResult run;
  char buf[4096];
  for (ssize_t n; (n = ::read(err_fd, buf, sizeof buf)) > 0;) run.err.append(buf, size_t(n));
  ::close(err_fd);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return run;
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

RunResult compose(const fs::path& cwd, const fs::path& out, const Limits& limits) {
  int err_fd = -1;
  const pid_t pid = start(cwd, out, limits, &err_fd);
  if (pid < 0) return RunResult{};
  return finish(pid, err_fd);
}

class InterruptedWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kelgrid_interrupt_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    // The whole new output, from a run nothing interrupts.
    const RunResult run = compose(root_, root_ / "reference", Limits{});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    for (const std::string& name : kOutputs) {
      new_[name] = readFile(root_ / "reference" / name);
      ASSERT_FALSE(new_[name].empty()) << name;
    }
    new_pgm_ = new_["master.pgm"];
    new_png_ = new_["master.png"];
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // An output folder holding an earlier run's files.
  fs::path earlierOutput(const std::string& name) {
    const fs::path out = root_ / name;
    fs::create_directories(out);
    std::ofstream(out / "master.pgm", std::ios::binary) << kOldPgm;
    std::ofstream(out / "master.png", std::ios::binary) << kOldPng;
    return out;
  }

  // Each final name holds the earlier file (none for the map file) or the whole new one.
  void expectOldOrNew(const fs::path& out, const std::string& label) {
    const std::string pgm = readFile(out / "master.pgm");
    const std::string png = readFile(out / "master.png");
    EXPECT_TRUE(pgm == kOldPgm || pgm == new_pgm_) << label << ": master.pgm is a part";
    EXPECT_TRUE(png == kOldPng || png == new_png_) << label << ": master.png is a part";
    for (const char* name : {"master.yaml", "master_raw.pgm"})
      EXPECT_TRUE(!fs::exists(out / name) || readFile(out / name) == new_.at(name))
          << label << ": " << name << " is a part";
  }

  // The earlier output exactly: the two earlier files, nothing new beside them.
  void expectEarlier(const fs::path& out, const std::string& label) {
    EXPECT_EQ(readFile(out / "master.pgm"), kOldPgm) << label;
    EXPECT_EQ(readFile(out / "master.png"), kOldPng) << label;
    EXPECT_EQ(entries(out), kEarlierEntries) << label;
  }

  long largest() const {
    size_t size = 0;
    for (const auto& file : new_) size = std::max(size, file.second.size());
    return static_cast<long>(size);
  }

  // File-size limits from nothing to past the largest file, denser around the file sizes.
  std::vector<long> limits() const {
    std::vector<long> l = {0, 1, 4095, 4096, 4097};
    for (const auto& file : new_)
      for (long d : {-1, 0, 1}) l.push_back(static_cast<long>(file.second.size()) + d);
    const long top = largest() + 1;
    for (int i = 1; i < 16; ++i) l.push_back(top * i / 16);
    std::sort(l.begin(), l.end());
    return l;
  }

  fs::path root_;
  std::map<std::string, std::string> new_;  // the whole new output, by file name
  std::string new_pgm_, new_png_;
};

}  // namespace

// Every write past the limit fails, as on a full disk: the program says so, exits with 1 and
// leaves the earlier output as it was, with nothing beside it.
TEST_F(InterruptedWrite, FailedWritesLeaveTheEarlierOutputAlone) {
  const long largest = this->largest();
  for (long limit : limits()) {
    const std::string label = "limit " + std::to_string(limit);
    const fs::path out = earlierOutput("full_" + std::to_string(limit));
    const RunResult run = compose(root_, out, Limits{limit, true, false});
    if (limit >= largest) {
      EXPECT_EQ(run.exit_code, 0) << label << ": " << run.err;
      for (const std::string& name : kOutputs)
        EXPECT_EQ(readFile(out / name), new_.at(name)) << label << ": " << name;
      EXPECT_EQ(entries(out), kNewEntries) << label;
    } else {
      EXPECT_EQ(run.exit_code, 1) << label;
      EXPECT_THAT(run.err, HasSubstr("cannot write")) << label;
      expectEarlier(out, label);
    }
  }
}

// The same limit kills the process at the byte it would pass: whatever lies under the final
// names is whole. Only a temporary file, dot-named, may stay behind a killed process.
TEST_F(InterruptedWrite, KilledMidWriteLeavesOldOrNewFilesWhole) {
  int killed = 0;
  for (long limit : limits()) {
    const std::string label = "limit " + std::to_string(limit);
    const fs::path out = earlierOutput("killed_" + std::to_string(limit));
    const RunResult run = compose(root_, out, Limits{limit, false, false});
    if (run.signal != 0) {
      EXPECT_EQ(run.signal, SIGXFSZ) << label;
      ++killed;
    } else {
      EXPECT_EQ(run.exit_code, 0) << label << ": " << run.err;
    }
    expectOldOrNew(out, label);
    for (const std::string& name : entries(out)) {
      if (std::count(kNewEntries.begin(), kNewEntries.end(), name) > 0) continue;
      EXPECT_EQ(name.front(), '.') << label << ": stray " << name;
      EXPECT_NE(run.signal, 0) << label << ": a finished run left " << name;
    }
  }
  EXPECT_GT(killed, 0);
}

// An output folder the user may not write: exit code 1, a message naming it, and the earlier
// output untouched. Root writes anywhere, so as root the run drops to the user nobody.
TEST_F(InterruptedWrite, ReadOnlyOutputFolderLeavesTheEarlierOutputAlone) {
  const bool root = ::geteuid() == 0;
  if (root) {
    const fs::path open_folder = root_ / "nobody_can_write";
    fs::create_directories(open_folder);
    fs::permissions(open_folder, fs::perms::all);
    const RunResult probe = compose(root_, open_folder, Limits{-1, false, true});
    if (probe.exit_code != 0)
      GTEST_SKIP() << "the user nobody cannot run the build tree's kelgrid-compose: " << probe.err;
  }
  const fs::path out = earlierOutput("read_only");
  fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const RunResult run = compose(root_, out, Limits{-1, false, root});
  fs::permissions(out, fs::perms::owner_all);
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_THAT(run.err, HasSubstr(out.string()));
  EXPECT_EQ(readFile(out / "master.pgm"), kOldPgm);
  EXPECT_EQ(readFile(out / "master.png"), kOldPng);
  EXPECT_EQ(entries(out), (std::vector<std::string>{"master.pgm", "master.png"}));
}

// A folder where master.png should go: that file cannot be renamed into place. The earlier
// master.pgm must stay as it was (it used to be replaced before the failing rename).
TEST_F(InterruptedWrite, AFileThatCannotBeReplacedLeavesTheOthersAlone) {
  const fs::path out = earlierOutput("blocked_png");
  fs::remove(out / "master.png");
  fs::create_directories(out / "master.png" / "inside");
  const RunResult run = compose(root_, out, Limits{});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_THAT(run.err,
              HasSubstr("cannot replace '" + (out / "master.png").string() + "': it is a folder"));
  EXPECT_EQ(readFile(out / "master.pgm"), kOldPgm);
  EXPECT_TRUE(fs::is_directory(out / "master.png" / "inside"));
  EXPECT_EQ(entries(out), (std::vector<std::string>{kLock, "master.pgm", "master.png"}));
}

// Another run holding the output folder: a run waits for it and writes nothing meanwhile, then
// commits its whole output. So two runs at once leave the files of one of them, never a mix.
TEST_F(InterruptedWrite, ARunWaitsWhileAnotherHoldsTheFolder) {
  const fs::path out = earlierOutput("held");
  const int lock = ::open((out / kLock).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  int err_fd = -1;
  const pid_t pid = start(root_, out, Limits{}, &err_fd);
  ASSERT_GT(pid, 0);
  // A free run takes a few milliseconds; this one must still be waiting well after that.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the run did not wait for the lock";
  EXPECT_EQ(readFile(out / "master.pgm"), kOldPgm);
  EXPECT_EQ(readFile(out / "master.png"), kOldPng);
  ::close(lock);
  const RunResult run = finish(pid, err_fd);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  for (const std::string& name : kOutputs) EXPECT_EQ(readFile(out / name), new_.at(name)) << name;
}
