// kelgrid-compose interrupted while it writes its output: by a file-size limit that makes every
// write past it fail (as a full disk does), by the same limit killing the process at that very
// byte, and by an output folder it may not write. Under the final names there is only ever the
// earlier output or the whole new one, never a part; a failure that the program sees leaves no
// temporary file either.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

const fs::path kScene = fs::path(KELGRID_EXAMPLE_DIR) / "scene.yaml";
const std::string kOldPgm = "P2\n1\n1\n255\n7 \n";  // what an earlier run left behind
const std::string kOldPng = "an earlier preview";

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

// Runs kelgrid-compose on the shipped example into `out`, from `cwd`. Output goes to pipes,
// which the file-size limit does not touch.
RunResult compose(const fs::path& cwd, const fs::path& out, const Limits& limits) {
  int err_pipe[2];
  if (::pipe(err_pipe) != 0) return RunResult{};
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
  RunResult run;
  char buf[4096];
  for (ssize_t n; (n = ::read(err_pipe[0], buf, sizeof buf)) > 0;) run.err.append(buf, size_t(n));
  ::close(err_pipe[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return run;
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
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
    new_pgm_ = readFile(root_ / "reference" / "master.pgm");
    new_png_ = readFile(root_ / "reference" / "master.png");
    ASSERT_FALSE(new_pgm_.empty());
    ASSERT_FALSE(new_png_.empty());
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

  // Each final name holds the earlier file or the whole new one.
  void expectOldOrNew(const fs::path& out, const std::string& label) {
    const std::string pgm = readFile(out / "master.pgm");
    const std::string png = readFile(out / "master.png");
    EXPECT_TRUE(pgm == kOldPgm || pgm == new_pgm_) << label << ": master.pgm is a part";
    EXPECT_TRUE(png == kOldPng || png == new_png_) << label << ": master.png is a part";
  }

  // File-size limits from nothing to past the larger file, denser around the file sizes.
  std::vector<long> limits() const {
    const long pgm = static_cast<long>(new_pgm_.size()), png = static_cast<long>(new_png_.size());
    std::vector<long> l = {0, 1, 4095, 4096, 4097, png - 1, png, png + 1, pgm - 1, pgm, pgm + 1};
    const long top = std::max(pgm, png) + 1;
    for (int i = 1; i < 16; ++i) l.push_back(top * i / 16);
    std::sort(l.begin(), l.end());
    return l;
  }

  fs::path root_;
  std::string new_pgm_, new_png_;
};

}  // namespace

// Every write past the limit fails, as on a full disk: the program says so, exits with 1 and
// leaves the earlier output as it was, with nothing beside it.
TEST_F(InterruptedWrite, FailedWritesLeaveTheEarlierOutputAlone) {
  const long largest = static_cast<long>(std::max(new_pgm_.size(), new_png_.size()));
  for (long limit : limits()) {
    const std::string label = "limit " + std::to_string(limit);
    const fs::path out = earlierOutput("full_" + std::to_string(limit));
    const RunResult run = compose(root_, out, Limits{limit, true, false});
    if (limit >= largest) {
      EXPECT_EQ(run.exit_code, 0) << label << ": " << run.err;
      EXPECT_EQ(readFile(out / "master.pgm"), new_pgm_) << label;
      EXPECT_EQ(readFile(out / "master.png"), new_png_) << label;
    } else {
      EXPECT_EQ(run.exit_code, 1) << label;
      EXPECT_THAT(run.err, HasSubstr("cannot write")) << label;
      EXPECT_EQ(readFile(out / "master.pgm"), kOldPgm) << label;
      EXPECT_EQ(readFile(out / "master.png"), kOldPng) << label;
    }
    EXPECT_EQ(entries(out), (std::vector<std::string>{"master.pgm", "master.png"})) << label;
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
      if (name == "master.pgm" || name == "master.png") continue;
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
